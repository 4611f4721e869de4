#include "body/body_filter.h"

#include <cassert>

#include "run/stage_contract.h"

namespace pagefilter {

BodyFilter::BodyFilter(std::int32_t mode, ScanPath path) : mode_(mode), path_(path) {
  assert(mode == StripComments || mode == JoinLines || mode == StripCommentsJoinLines);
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

  if (path_ == ScanPath::Reference) {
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

// The per-byte rule, the reference for the scanning path.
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
  while (position < length) position += stepByte(input, length, position, output);
}

}  // namespace pagefilter
