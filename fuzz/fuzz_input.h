// How the fuzz targets read their input: the first byte picks the mode, the
// second how many block cuts each run gets, then two bytes per cut; the rest
// is the page. Whatever is short reads as zeros, so every input is usable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "core/block_transform.h"
#include "core/modes.h"
#include "simd/implementation.h"
#include "support/block_runner.h"

namespace pagefilter::fuzzing {

struct FuzzInput {
  std::uint8_t modeByte = 0;
  std::vector<std::size_t> fastCuts;
  std::vector<std::size_t> referenceCuts;
  std::string_view page;

  FuzzInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto take = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    modeByte = take();
    const std::uint8_t counts = take();
    std::vector<std::uint16_t> raw;
    for (int i = 0; i < (counts & 0x0F) + (counts >> 4); ++i) {
      const std::uint8_t high = take();
      raw.push_back(static_cast<std::uint16_t>(high << 8 | take()));
    }
    page = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      std::vector<std::size_t>& cuts = i < (counts & 0x0FU) ? fastCuts : referenceCuts;
      cuts.push_back(page.empty() ? 0 : raw[i] % page.size());
    }
    for (auto* cuts : {&fastCuts, &referenceCuts}) std::sort(cuts->begin(), cuts->end());
  }
};

// Runs the page through a Transform made for `mode` with each implementation
// this processor can run: the kernels with the input's fast cuts, the
// reference with its other cuts and in one piece. All must agree, and no
// block may outgrow its input by more than 3 bytes. Returns the output.
template <typename Transform, typename Mode>
std::string runAllPaths(const FuzzInput& input, Mode mode) {
  using detail::Implementation;
  Transform whole(mode, Implementation::Reference);
  const test::BlockRun wholeRun = test::runInBlocks(whole, input.page);
  PAGEFILTER_FUZZ_CHECK(wholeRun.overflowAt == std::string::npos);
  for (const Implementation implementation : detail::kAllImplementations) {
    if (detail::whyUnavailable(implementation) != nullptr) continue;
    Transform transform(mode, implementation);
    const auto& cuts = implementation == Implementation::Reference ? input.referenceCuts : input.fastCuts;
    const test::BlockRun run = test::runInBlocks(transform, input.page, cuts);
    PAGEFILTER_FUZZ_CHECK(run.overflowAt == std::string::npos);
    PAGEFILTER_FUZZ_CHECK(run.output == wholeRun.output);
  }
  return wholeRun.output;
}

}  // namespace pagefilter::fuzzing
