// The two stage entries: each runs the library's pipeline with the other
// stage left out, as one block pass between its two files.
#include <optional>

#include "core/modes.h"
#include "pipeline/pipeline.h"
#include "program/block_pass.h"
#include "program/stage_contract.h"

namespace pagefilter::program {
namespace {

// The pipeline allocates nothing of its own: the block pass allocates both
// areas before it opens the output. A mode that selects nothing gets no
// pipeline, and the pass leaves the output empty.
RunStatus runStage(std::optional<detail::Pipeline>& pipeline, const char* input, const char* output) {
  BlockPass pass;
  return pass.run(input, output, pipeline ? &*pipeline : nullptr);
}

}  // namespace

RunStatus runWhitespaceStage(std::int32_t whitespaceMode) {
  std::optional<detail::Pipeline> pipeline;
  if (const auto mode = whitespaceModeOf(whitespaceMode); mode && *mode != WhitespaceMode::Skip) {
    pipeline.emplace(*mode, BodyMode::Skip);
  }
  return runStage(pipeline, kPageFileName, kWhitespaceOutputName);
}

RunStatus runBodyFilterStage(std::int32_t bodyMode) {
  std::optional<detail::Pipeline> pipeline;
  if (const auto mode = bodyModeOf(bodyMode); mode && *mode != BodyMode::Skip) {
    pipeline.emplace(WhitespaceMode::Skip, *mode);
  }
  return runStage(pipeline, kWhitespaceOutputName, kBodyOutputName);
}

}  // namespace pagefilter::program
