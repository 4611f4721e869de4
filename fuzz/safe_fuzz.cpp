// The rendering-safe profile: each implementation the processor runs, with
// the input's block cuts (the reference with its other cuts), must give what
// the per-byte rules chained give over the whole input, in every mode pair
// but the one that skips both stages. Every block's output goes to an area
// of exactly the room it may use, so that the sanitizer sees a write past
// it; no block may outgrow its input by more than the profile allows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/block_output.h"
#include "fuzz_input.h"
#include "safe/safe_stages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter;
  using detail::Implementation;
  const fuzzing::FuzzInput input(data, size);
  // Any pair but the one with both stages skipped.
  const int pair = input.modeByte % 15;
  const WhitespaceMode whitespace = *whitespaceModeOf(pair / 4);
  const BodyMode body = *bodyModeOf(PAGEFILTER_BODY_STRIP_COMMENTS + pair % 4);

  detail::SafeStages rule(whitespace, body, Implementation::Reference);
  const test::BlockRun whole = test::runInBlocks(rule, input.page, {}, detail::kMaxOutputPastInput);
  PAGEFILTER_FUZZ_CHECK(whole.overflowAt == std::string::npos);
  for (const Implementation implementation : detail::kAllImplementations) {
    if (detail::whyUnavailable(implementation) != nullptr) continue;
    detail::SafeStages stages(whitespace, body, implementation);
    const auto& cuts = implementation == Implementation::Reference ? input.referenceCuts : input.fastCuts;
    const test::BlockRun run =
        test::runInBlocks(stages, input.page, cuts, detail::kMaxOutputPastInput, test::OutputAreas::Exact);
    PAGEFILTER_FUZZ_CHECK(run.overflowAt == std::string::npos);
    PAGEFILTER_FUZZ_CHECK(run.output == whole.output);
  }
  return 0;
}
