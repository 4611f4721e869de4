#include "support/block_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pagefilter::testing {
namespace {

void appendOutput(std::string& result, const BlockOutput& output) {
  result.append(reinterpret_cast<const char*>(output.data()),
                static_cast<std::size_t>(output.length()));
}

}  // namespace

std::string transformInBlocks(BlockTransform& transform, std::string_view input,
                              const std::vector<std::size_t>& cuts) {
  std::vector<std::size_t> bounds{0};
  for (std::size_t cut : cuts) {
    if (cut > bounds.back() && cut < input.size()) bounds.push_back(cut);
  }
  bounds.push_back(input.size());

  std::string result;
  BlockOutput output;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    for (std::size_t begin = bounds[i]; begin < bounds[i + 1];) {
      const std::size_t size = std::min<std::size_t>(bounds[i + 1] - begin, kBlockSize);
      auto block = std::make_unique<unsigned char[]>(size);
      std::copy_n(input.data() + begin, size, block.get());
      output.clear();
      transform.transformBlock(block.get(), static_cast<std::int32_t>(size), output);
      EXPECT_LE(output.length(), static_cast<std::int32_t>(size) + 3) << "block at " << begin;
      appendOutput(result, output);
      begin += size;
    }
  }
  output.clear();
  transform.finish(output);
  EXPECT_LE(output.length(), 3) << "finish";
  appendOutput(result, output);
  return result;
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << ":\n  actual   ..." << ::testing::PrintToString(actual.substr(from, 80))
         << "\n  expected ..." << ::testing::PrintToString(expected.substr(from, 80));
}

std::vector<std::size_t> everyByte(std::string_view input) {
  std::vector<std::size_t> cuts(input.size());
  for (std::size_t i = 0; i < cuts.size(); ++i) cuts[i] = i;
  return cuts;
}

}  // namespace pagefilter::testing
