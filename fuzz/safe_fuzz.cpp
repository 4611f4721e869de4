// The rendering-safe profile's stages: each implementation the processor
// runs, with the input's block cuts (the reference with its other cuts),
// must give what the stage's per-byte rule gives over its whole input; the
// body filter stage reads the whitespace stage's per-byte output, as the
// chained stages hand it on, and both stages together (SafeStages) must give
// the two rules chained. Every block's output goes to an area of exactly the room
// it may use, so that the sanitizer sees a write past it; no block may
// outgrow its input by more than the profile allows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "body/safe_body_filter.h"
#include "core/block_output.h"
#include "fuzz_input.h"
#include "pipeline/safe_stages.h"
#include "whitespace/safe_whitespace_normaliser.h"

namespace {

using namespace pagefilter;
using detail::Implementation;

// `Stage` made with `mode` by each implementation this processor runs over
// `in` in blocks, against the reference over `in` in one piece, whose output
// it returns.
template <class Stage, class Mode>
std::string checkStage(const fuzzing::FuzzInput& input, std::string_view in, Mode mode, std::size_t margin) {
  Stage rule(mode, Implementation::Reference);
  const testing::BlockRun whole = testing::runInBlocks(rule, in, {}, margin);
  PAGEFILTER_FUZZ_CHECK(whole.overflowAt == std::string::npos);
  for (const Implementation implementation : detail::kAllImplementations) {
    if (detail::whyUnavailable(implementation) != nullptr) continue;
    Stage stage(mode, implementation);
    const auto& cuts = implementation == Implementation::Reference ? input.referenceCuts : input.fastCuts;
    const testing::BlockRun run = testing::runInBlocks(stage, in, cuts, margin, testing::OutputAreas::Exact);
    PAGEFILTER_FUZZ_CHECK(run.overflowAt == std::string::npos);
    PAGEFILTER_FUZZ_CHECK(run.output == whole.output);
  }
  return whole.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::FuzzInput input(data, size);
  // Any pair but those with a Skip.
  const WhitespaceMode whitespace = *whitespaceModeOf(input.modeByte % 3);
  const BodyMode body = *bodyModeOf(PAGEFILTER_BODY_STRIP_COMMENTS + (input.modeByte / 3) % 3);

  // The whitespace stage owes at most one space past its input; the body
  // filter stage gives back what it held, and one space.
  const std::string between =
      checkStage<detail::SafeWhitespaceNormaliser>(input, input.page, whitespace, 1);
  const std::string expected = checkStage<detail::SafeBodyFilter>(
      input, between, body, static_cast<std::size_t>(detail::SafeBodyFilter::kHeldBytes) + 1);

  // Both stages together, on each implementation, a block's output in
  // exactly its room.
  for (const Implementation implementation : detail::kAllImplementations) {
    if (detail::whyUnavailable(implementation) != nullptr) continue;
    detail::SafeStages stages(whitespace, body, implementation);
    const auto& cuts = implementation == Implementation::Reference ? input.referenceCuts : input.fastCuts;
    const testing::BlockRun run =
        testing::runInBlocks(stages, input.page, cuts, detail::kMaxOutputPastInput, testing::OutputAreas::Exact);
    PAGEFILTER_FUZZ_CHECK(run.overflowAt == std::string::npos);
    PAGEFILTER_FUZZ_CHECK(run.output == expected);
  }
  return 0;
}
