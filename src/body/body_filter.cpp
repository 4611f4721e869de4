#include "body/body_filter.h"

#include <cassert>

namespace pagefilter::detail {

BodyFilter::BodyFilter(BodyMode mode, Implementation implementation)
    : mode_(mode), kernels_(&kernelsOf(implementation)) {
  assert(mode != BodyMode::Skip);
  assert(whyUnavailable(implementation) == nullptr);
}

void BodyFilter::transformBlock(const unsigned char* input, std::int32_t length,
                                BlockOutput& output) {
  std::int32_t position = 0;
  // The LF of a CR LF pair that a block boundary split after the tag's line
  // belongs to the head: it never reaches the mode's filters.
  if (detector_.takePendingLf() && input[0] == bytes::kLf) {
    output.append(bytes::kLf);
    position = 1;
  }
  joiner_.startBlock(input[0]);

  if (!detector_.inBody()) position = scanHead(input, length, position, output);
  if (position >= length) return;
  switch (mode_) {
    case BodyMode::StripComments:
      scanBody<true, false>(input, length, position, output);
      break;
    case BodyMode::JoinLines:
      scanBody<false, true>(input, length, position, output);
      break;
    default:
      scanBody<true, true>(input, length, position, output);
      break;
  }
}

void BodyFilter::finish(BlockOutput& output) {
  // A partial opener held at the end of the input is text, not a comment.
  // It goes straight to the output, as a failed opener's bytes always do.
  if (mode_ != BodyMode::JoinLines) stripper_.finish(output);
}

// The per-byte rule, the reference for the kernels: one byte, or a CR LF
// pair, through the state machines of the mode.
std::int32_t BodyFilter::stepByte(const unsigned char* input, std::int32_t length,
                                  std::int32_t position, BlockOutput& output) {
  if (!detector_.inBody()) return detector_.feed(input, length, position, output);
  const unsigned char b = input[position];
  switch (mode_) {
    case BodyMode::StripComments:
      if (stripper_.step(b, output)) output.append(b);
      return 1;
    case BodyMode::JoinLines:
      return joiner_.feed(input, length, position, output);
    default:  // StripCommentsJoinLines
      // An LF that the joiner takes with its CR does not step the stripper:
      // the CR left it idle, and an LF would too.
      return stripper_.step(b, output) ? joiner_.feed(input, length, position, output) : 1;
  }
}

// Up to the body start, or the end of the block.
std::int32_t BodyFilter::scanHead(const unsigned char* input, std::int32_t length,
                                  std::int32_t position, BlockOutput& output) {
  while (position < length && !detector_.inBody()) {
    if (detector_.state() == 0) {
      const std::int32_t end = kernels_->copyHead(input, length, position, output.end());
      output.commit(end - position);
      position = end;
      if (position == length) break;
    }
    position += detector_.feed(input, length, position, output);
  }
  return position;
}

// The kernels copy while the state machines are at rest and stop where a
// byte needs the per-byte rule; that byte takes it, and the kernels go on.
template <bool kStrip, bool kJoin>
void BodyFilter::scanBody(const unsigned char* input, std::int32_t length, std::int32_t position,
                          BlockOutput& output) {
  // An LF that finishes a break split from the previous block takes the rule.
  if (kJoin && joiner_.hasSplitBreak()) position += stepByte(input, length, position, output);
  while (position < length) {
    if (kStrip && stripper_.inComment()) {
      position = kernels_->findHyphen(input, length, position);
      if (position == length) return;
    } else if (!kStrip || stripper_.idle()) {
      if constexpr (kJoin) {
        const JoinScan scan = (kStrip ? kernels_->stripJoin : kernels_->join)(
            input, length, position, output.end(), joiner_.counter());
        output.commit(scan.written);
        position = scan.end;
      } else {
        const std::int32_t end = kernels_->copyStrip(input, length, position, output.end());
        output.commit(end - position);
        position = end;
      }
      if (position == length) return;
    }
    position += stepByte(input, length, position, output);
  }
}

}  // namespace pagefilter::detail
