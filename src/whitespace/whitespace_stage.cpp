#include <optional>

#include "lib/pipeline.h"
#include "pass/block_pass.h"
#include "run/stage_contract.h"

namespace pagefilter {

// The library's pipeline with the body filter stage left out. It allocates
// nothing of its own: the block pass allocates both areas before it opens
// the output. A mode that selects nothing gets no pipeline, and the pass
// leaves the output empty.
RunStatus runWhitespaceStage(std::int32_t whitespaceMode) {
  std::optional<lib::Pipeline> pipeline;
  if (whitespaceMode == CollapseSpaces || whitespaceMode == DropTabs ||
      whitespaceMode == CollapseSpacesDropTabs) {
    pipeline.emplace(Modes{static_cast<WhitespaceMode>(whitespaceMode), BodyMode::Skip});
  }
  BlockPass pass;
  return pass.run(kPageFileName, kWhitespaceOutputName, pipeline ? &*pipeline : nullptr);
}

}  // namespace pagefilter
