/*
 * Wraps runInBlocks for tests: a block whose output outgrew its limit becomes a test failure,
 * outputs are compared by their first differing byte, and the every-byte cut list is built here.
 */
#include "support/block_driver.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/block_runner.h"

namespace pagefilter::test {
std::string transformInBlocks(BlockTransform& transform, std::string_view input,
                              const std::vector<std::size_t>& cuts, std::size_t margin, OutputAreas areas) {
  BlockRun run = runInBlocks(transform, input, cuts, margin, areas);
  // EXPECT_EQ lets the test go on, so the output is still returned and compared.
  EXPECT_EQ(run.overflowAt, std::string::npos) << "a block's output outgrew its input by more than " << margin;
  return std::move(run.output);
}

testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // Context starts up to 40 bytes before the first difference; a difference at 100 shows bytes 60
  // to 139.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << ":\n  actual   ..." << testing::PrintToString(actual.substr(from, 80))
         << "\n  expected ..." << testing::PrintToString(expected.substr(from, 80));
}

std::vector<std::size_t> everyByte(std::string_view input) {
  std::vector<std::size_t> cuts(input.size());
  // Offset 0 is no cut to runInBlocks, so n offsets give n one-byte blocks.
  for (std::size_t i = 0; i < cuts.size(); ++i) cuts[i] = i;
  return cuts;
}

}  // namespace pagefilter::test
