// The two stages chained in memory: the whitespace stage's output of a block
// goes straight into the body filter stage.
#pragma once

#include <cstdint>
#include <optional>

#include "body/body_filter.h"
#include "core/block_transform.h"
#include "core/modes.h"
#include "pipeline/block_area.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::detail {

// A stage whose mode is Skip is left out; with both left out, bytes pass
// unchanged. Its output never depends on where block boundaries fall, since
// neither stage's does and a block's whitespace output reaches the body stage
// as one block.
class Pipeline final : public BlockTransform {
 public:
  Pipeline(WhitespaceMode whitespace, BodyMode body);

  [[nodiscard]] bool passesUnchanged() const { return !whitespace_ && !body_; }

  // Sizes the area between the stages for blocks of up to `length` bytes, so
  // that transformBlock does not allocate for them.
  void reserve(std::int32_t length);

  // At most length + 3 output bytes per block, and at most 6 from finish.
  void transformBlock(const unsigned char* input, std::int32_t length,
                      BlockOutput& output) override;
  void finish(BlockOutput& output) override;

  // Back to the state before the first block.
  void reset();

 private:
  WhitespaceMode whitespaceMode_;
  BodyMode bodyMode_;
  std::optional<WhitespaceNormaliser> whitespace_;
  std::optional<BodyFilter> body_;
  BlockArea between_;  // only with both stages
};

}  // namespace pagefilter::detail
