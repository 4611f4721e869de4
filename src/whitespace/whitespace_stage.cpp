#include <optional>

#include "pass/block_pass.h"
#include "run/stage_contract.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter {

RunStatus runWhitespaceStage(std::int32_t whitespaceMode) {
  std::optional<WhitespaceNormaliser> normaliser;
  if (whitespaceMode == CollapseSpaces || whitespaceMode == DropTabs ||
      whitespaceMode == CollapseSpacesDropTabs) {
    normaliser.emplace(whitespaceMode);
  }
  BlockPass pass;
  return pass.run(kPageFileName, kWhitespaceOutputName, normaliser ? &*normaliser : nullptr);
}

}  // namespace pagefilter
