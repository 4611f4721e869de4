// The per-stage transformer that a BlockPass drives.
#pragma once

#include <cstdint>

#include "pass/block_output.h"

namespace pagefilter {

// One object for a whole pass, keeping whatever state has to carry from one
// block to the next. It keeps no pointer into the input or the output area:
// both are overwritten by the next block.
class BlockTransform {
 public:
  virtual ~BlockTransform() = default;

  // Handles input[0 .. length-1] (1 <= length <= kBlockSize) and appends its
  // output bytes, at most length + 3 of them, to the empty `output`.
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

}  // namespace pagefilter
