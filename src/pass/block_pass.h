// Streams one file into another through a BlockTransform, block by block.
#pragma once

#include "pass/block_transform.h"
#include "run/stage_contract.h"

namespace pagefilter {

class BlockPass {
 public:
  // Opens `inputName` for reading, then `outputName` for writing (created or
  // truncated), both in binary mode. If the input cannot be opened, the
  // output is not touched. With a transformer, reads the input to its end in
  // blocks of kBlockSize, hands each block to `transformBlock`, then calls
  // `finish` once, writing each output in one piece. Without one, the output
  // is left empty.
  //
  // Returns 1 when a file cannot be opened, the input cannot be read, or the
  // output cannot be written or closed; 0 otherwise. Memory is two areas of
  // about kBlockSize bytes, allocated once per call.
  [[nodiscard]] RunStatus run(const char* inputName, const char* outputName,
                              BlockTransform* transform);
};

}  // namespace pagefilter
