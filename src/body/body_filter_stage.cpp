#include <optional>

#include "body/body_filter.h"
#include "pass/block_pass.h"
#include "run/stage_contract.h"

namespace pagefilter {

RunStatus runBodyFilterStage(std::int32_t bodyMode) {
  std::optional<BodyFilter> filter;
  if (bodyMode == StripComments || bodyMode == JoinLines || bodyMode == StripCommentsJoinLines) {
    filter.emplace(bodyMode);
  }
  BlockPass pass;
  return pass.run(kWhitespaceOutputName, kBodyOutputName, filter ? &*filter : nullptr);
}

}  // namespace pagefilter
