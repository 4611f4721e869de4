#include <optional>

#include "lib/pipeline.h"
#include "pass/block_pass.h"
#include "run/stage_contract.h"

namespace pagefilter {

// The library's pipeline with the whitespace stage left out. It allocates
// nothing of its own: the block pass allocates both areas before it opens
// the output. A mode that selects nothing gets no pipeline, and the pass
// leaves the output empty.
RunStatus runBodyFilterStage(std::int32_t bodyMode) {
  std::optional<lib::Pipeline> pipeline;
  if (bodyMode == StripComments || bodyMode == JoinLines || bodyMode == StripCommentsJoinLines) {
    pipeline.emplace(Modes{WhitespaceMode::Skip, static_cast<BodyMode>(bodyMode)});
  }
  BlockPass pass;
  return pass.run(kWhitespaceOutputName, kBodyOutputName, pipeline ? &*pipeline : nullptr);
}

}  // namespace pagefilter
