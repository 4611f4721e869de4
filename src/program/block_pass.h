// The block pass: streams one file into another through a BlockTransform,
// block by block, opening both so that no caller's data is lost.
#pragma once

#include "core/block_transform.h"
#include "program/run.h"

namespace pagefilter::program {

using detail::BlockOutput;
using detail::BlockTransform;
using detail::kBlockSize;

class BlockPass {
 public:
  // Opens `inputName` for reading; an input that cannot be opened or is a
  // directory fails the pass with the output untouched. With a transformer,
  // allocates both block areas next, and fails the same way when memory is
  // short. Then opens `outputName` for writing, created when missing, and
  // truncates it only once it is known not to be the input itself (a link to
  // it): such a pass fails and destroys nothing. Both files are binary.
  // With a transformer, reads the input to its end in blocks of kBlockSize,
  // hands each block to `transformBlock`, then calls `finish` once, writing
  // each output in one piece. Without one, the output is left empty.
  //
  // Returns 1 when a file cannot be opened, the input cannot be read, the
  // output cannot be written or closed, or the areas cannot be allocated; 0
  // otherwise. Memory is two areas of about kBlockSize bytes, allocated once
  // per call. Never throws.
  [[nodiscard]] RunStatus run(const char* inputName, const char* outputName,
                              BlockTransform* transform);
};

}  // namespace pagefilter::program
