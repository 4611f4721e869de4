// Both stages fused per chunk: each implementation the processor runs, with
// the input's block cuts (the reference's per-byte rule with its other cuts),
// must give what the two stages' per-byte rules give chained, each over its
// whole input. Every block's output goes to an area of exactly the room it
// may use, length + 3 and the kernels' slack, so that the sanitizer sees a
// write past it; no block may outgrow its input by more than 3 bytes.
#include <string>

#include "body/body_filter.h"
#include "fuzz_input.h"
#include "pipeline/fused_filter.h"
#include "whitespace/whitespace_normaliser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagefilter;
  using detail::Implementation;
  const fuzzing::FuzzInput input(data, size);
  // Any pair but those with a Skip.
  const WhitespaceMode whitespace = *whitespaceModeOf(input.modeByte % 3);
  const BodyMode body = *bodyModeOf(PAGEFILTER_BODY_STRIP_COMMENTS + (input.modeByte / 3) % 3);

  detail::WhitespaceNormaliser whitespaceRule(whitespace, Implementation::Reference);
  const std::string between = test::runInBlocks(whitespaceRule, input.page).output;
  detail::BodyFilter bodyRule(body, Implementation::Reference);
  const std::string expected = test::runInBlocks(bodyRule, between).output;

  for (const Implementation implementation : detail::kAllImplementations) {
    if (detail::whyUnavailable(implementation) != nullptr) continue;
    detail::FusedFilter fused(whitespace, body, implementation);
    const auto& cuts = implementation == Implementation::Reference ? input.referenceCuts : input.fastCuts;
    const test::BlockRun run = test::runInBlocks(fused, input.page, cuts, 3, test::OutputAreas::Exact);
    PAGEFILTER_FUZZ_CHECK(run.overflowAt == std::string::npos);
    PAGEFILTER_FUZZ_CHECK(run.output == expected);
  }
  return 0;
}
