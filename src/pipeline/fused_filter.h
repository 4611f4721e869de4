// Both stages in one pass over each block: the whitespace stage's rule and
// the body filter's, byte for byte what the two stages chained give, with no
// area between them.
#pragma once

#include <cstdint>

#include "body/body_start_detector.h"
#include "body/comment_stripper.h"
#include "core/block_transform.h"
#include "core/modes.h"
#include "simd/implementation.h"

namespace pagefilter::detail {

// Whitespace modes CollapseSpaces, DropTabs and CollapseSpacesDropTabs with
// body modes StripComments, JoinLines and StripCommentsJoinLines. The fused
// kernels take the bulk, 64 bytes at a time through both stages; where a
// state machine needs a byte of its own, stepByte takes it through both
// stages. Its output never depends on where block boundaries fall, as
// neither stage's does.
class FusedFilter final : public BlockTransform {
 public:
  // Neither mode is Skip; `implementation` must be one that this processor
  // can run (the reference's kernels stop at once: stepByte takes every
  // byte).
  FusedFilter(WhitespaceMode whitespace, BodyMode body, Implementation implementation = bestImplementation());

  // At most length + 3 output bytes (a held comment opener given back), as
  // with the stages chained.
  void transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) override;
  void finish(BlockOutput& output) override;

 private:
  // One input byte through both stages. It looks at no byte past its own: a
  // CR is settled at once and leaves state_.pendingLf, so that the next byte
  // that reaches the body stage, if it is an LF, goes the same way. That is
  // what the body stage's look at the byte after a CR gives (LineJoiner and
  // BodyStartDetector look at it, or keep a record when it is in the next
  // block): the next byte that reaches the body stage is exactly the byte
  // after the CR in the whitespace stage's output.
  void stepByte(unsigned char byte, BlockOutput& output);
  void joinByte(unsigned char byte, BlockOutput& output);

  BodyMode bodyMode_;
  bool dropTabs_;
  bool collapseSpaces_;
  const Kernels* kernels_;  // findHyphen inside comments
  FusedKernel headKernel_;
  FusedKernel bodyKernel_;
  FusedState state_;
  BodyStartDetector detector_;
  CommentStripper stripper_;
};

}  // namespace pagefilter::detail
