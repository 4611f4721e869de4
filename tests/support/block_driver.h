// Runs a transformer over bytes in memory, in blocks cut where a test says,
// exactly as BlockPass drives it: one transformBlock per block, then finish.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_transform.h"
#include "simd/implementation.h"
#include "support/block_runner.h"

namespace pagefilter::detail {

// Test names and messages show an implementation by its name.
inline void PrintTo(Implementation implementation, std::ostream* out) {
  *out << implementationName(implementation);
}

}  // namespace pagefilter::detail

namespace pagefilter::test {

using detail::BlockTransform;
using detail::Implementation;

// Cuts `input` at each of `cuts` (ascending offsets) and at every kBlockSize
// within the pieces. Fails the test when a block's output exceeds its length
// plus `margin` bytes (3 in the modes as they are). Each block is handed over in an area of exactly its size, so
// that a sanitizer catches any read past it; with OutputAreas::Exact, its
// output goes to an area of exactly its room, so that it catches any write
// past that too.
std::string transformInBlocks(BlockTransform& transform, std::string_view input,
                              const std::vector<std::size_t>& cuts = {}, std::size_t margin = 3,
                              OutputAreas areas = OutputAreas::Shared);

// Compares two long outputs and reports where they first differ, with a
// little context, instead of printing both whole.
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

// Tests that run each implementation by its name: one that this processor
// cannot run is reported as skipped, with the reason.
class ImplementationTest : public testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override {
    if (const char* why = detail::whyUnavailable(GetParam())) {
      GTEST_SKIP() << detail::implementationName(GetParam()) << ": " << why;
    }
  }
};

// Names the test instances of each implementation.
inline std::string implementationTestName(const testing::TestParamInfo<Implementation>& info) {
  return detail::implementationName(info.param);
}

// Offsets that split `input` before every byte: the hardest split of all.
std::vector<std::size_t> everyByte(std::string_view input);

}  // namespace pagefilter::test
