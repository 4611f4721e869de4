// The body filter stage's transformer: copies the head, then strips
// comments, joins lines, or both.
#pragma once

#include <cstdint>

#include "body/body_start_detector.h"
#include "body/comment_stripper.h"
#include "body/line_joiner.h"
#include "core/block_transform.h"
#include "core/modes.h"
#include "simd/implementation.h"

namespace pagefilter::detail {

// Modes StripComments, JoinLines and StripCommentsJoinLines. Everything up to
// and including the line break after the first <BODY> tag is copied; every
// later byte goes through the mode's filters. In the combined mode, bytes the
// stripper gives back go straight to the output, not through the joiner.
class BodyFilter final : public BlockTransform {
 public:
  // `mode` is not Skip; `implementation` must be one that this processor can
  // run.
  explicit BodyFilter(BodyMode mode, Implementation implementation = bestImplementation());

  void transformBlock(const unsigned char* input, std::int32_t length,
                      BlockOutput& output) override;
  void finish(BlockOutput& output) override;

 private:
  std::int32_t stepByte(const unsigned char* input, std::int32_t length, std::int32_t position,
                        BlockOutput& output);
  std::int32_t scanHead(const unsigned char* input, std::int32_t length, std::int32_t position,
                        BlockOutput& output);
  template <bool kStrip, bool kJoin>
  void scanBody(const unsigned char* input, std::int32_t length, std::int32_t position,
                BlockOutput& output);

  BodyMode mode_;
  const Kernels* kernels_;
  BodyStartDetector detector_;
  CommentStripper stripper_;
  LineJoiner joiner_;
};

}  // namespace pagefilter::detail
