// Runs a transformer over bytes in memory, in blocks cut where a test says,
// exactly as BlockPass drives it: one transformBlock per block, then finish.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pass/block_transform.h"

namespace pagefilter::testing {

// Cuts `input` at each of `cuts` (ascending offsets) and at every kBlockSize
// within the pieces. Fails the test when a block's output exceeds its length
// plus 3 bytes. Each block is handed over in an area of exactly its size, so
// that a sanitizer catches any read past it.
std::string transformInBlocks(BlockTransform& transform, std::string_view input,
                              const std::vector<std::size_t>& cuts = {});

// Compares two long outputs and reports where they first differ, with a
// little context, instead of printing both whole.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

// Every implementation, for tests that run each of them.
inline constexpr ScanPath kAllScanPaths[] = {ScanPath::Reference, ScanPath::Baseline, ScanPath::Fast};

inline const char* scanPathName(ScanPath path) {
  switch (path) {
    case ScanPath::Reference: return "Reference";
    case ScanPath::Baseline: return "Baseline";
    case ScanPath::Fast: return "Fast";
  }
  return "?";
}

// Names the test instances of each ScanPath.
inline std::string scanPathTestName(const ::testing::TestParamInfo<ScanPath>& info) {
  return scanPathName(info.param);
}

// Offsets that split `input` before every byte: the hardest split of all.
std::vector<std::size_t> everyByte(std::string_view input);

}  // namespace pagefilter::testing
