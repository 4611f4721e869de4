#include "body/body_filter.h"

#include <cassert>
#include <cstring>

#include "run/stage_contract.h"

namespace pagefilter {

BodyFilter::BodyFilter(std::int32_t mode, Implementation implementation)
    : mode_(mode), kernels_(kernelTable(implementation)) {
  assert(mode == StripComments || mode == JoinLines || mode == StripCommentsJoinLines);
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

  if (kernels_ == nullptr) {
    while (position < length) position += stepByte(input, length, position, output);
  } else {
    transformScanning(input, length, position, output);
  }
}

void BodyFilter::finish(BlockOutput& output) {
  // A partial opener held at the end of the input is text, not a comment.
  // It goes straight to the output, as a failed opener's bytes always do.
  if (mode_ != JoinLines) stripper_.finish(output);
}

// The per-byte rule, the reference for the kernels.
std::int32_t BodyFilter::stepByte(const unsigned char* input, std::int32_t length,
                                  std::int32_t position, BlockOutput& output) {
  if (!detector_.inBody()) return detector_.feed(input, length, position, output);
  const unsigned char b = input[position];
  switch (mode_) {
    case StripComments:
      if (stripper_.step(b, output)) output.append(b);
      return 1;
    case JoinLines:
      return joiner_.feed(input, length, position, output);
    default:  // StripCommentsJoinLines
      // An LF that the joiner takes with its CR does not step the stripper:
      // the CR left it idle, and an LF would too.
      return stripper_.step(b, output) ? joiner_.feed(input, length, position, output) : 1;
  }
}

void BodyFilter::transformScanning(const unsigned char* input, std::int32_t length,
                                   std::int32_t position, BlockOutput& output) {
  if (!detector_.inBody()) position = scanHead(input, length, position, output);
  if (position >= length) return;
  switch (mode_) {
    case StripComments:
      scanBody<true, false>(input, length, position, output);
      break;
    case JoinLines:
      scanBody<false, true>(input, length, position, output);
      break;
    default:
      scanBody<true, true>(input, length, position, output);
      break;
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

template <bool kStrip, bool kJoin>
void BodyFilter::scanBody(const unsigned char* input, std::int32_t length, std::int32_t position,
                          BlockOutput& output) {
  // An LF that finishes a break split from the previous block takes the rule.
  if (kJoin && joiner_.hasSplitBreak()) position += stepByte(input, length, position, output);
  while (position < length) {
    if (kStrip && stripper_.inComment()) {
      // Inside a comment only a hyphen can change anything.
      const void* hyphen = std::memchr(input + position, bytes::kHyphen,
                                       static_cast<std::size_t>(length - position));
      if (hyphen == nullptr) return;
      position = static_cast<std::int32_t>(static_cast<const unsigned char*>(hyphen) - input);
    } else if (!kStrip || stripper_.idle()) {
      if constexpr (kJoin) {
        std::int64_t joinedLength = joiner_.joinedLength();
        const JoinScan scan = (kStrip ? kernels_->stripJoin : kernels_->join)(
            input, length, position, output.end(), joinedLength);
        output.commit(scan.written);
        joiner_.setJoinedLength(joinedLength);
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

}  // namespace pagefilter
