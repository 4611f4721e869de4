// A stage's transformer: it takes a page block by block, in order, and
// carries whatever it needs from one block to the next.
#pragma once

#include <cstdint>

#include "core/block_output.h"

namespace pagefilter::detail {

// One object for a whole page. It keeps no pointer into the input or the
// output area: whoever drives it may overwrite both before the next block.
class BlockTransform {
 public:
  virtual ~BlockTransform() = default;

  // Handles input[0 .. length-1] (1 <= length <= kBlockSize) and appends its
  // output bytes, at most length + kMaxOutputPastInput of them, to the empty
  // `output`.
  virtual void transformBlock(const unsigned char* input, std::int32_t length,
                              BlockOutput& output) = 0;

  // Called once after the last block (also for an empty input), with an empty
  // `output`: writes out whatever the transformer still holds back.
  virtual void finish(BlockOutput& output) { (void)output; }

 protected:
  BlockTransform() = default;
  BlockTransform(const BlockTransform&) = default;
  BlockTransform& operator=(const BlockTransform&) = default;
};

}  // namespace pagefilter::detail
