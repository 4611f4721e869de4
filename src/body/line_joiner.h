// Drops line breaks until a line holds more than kJoinThreshold bytes.
#pragma once

#include <cstdint>

#include "core/block_output.h"
#include "core/break_rule.h"
#include "core/bytes.h"

namespace pagefilter::detail {

// A break goes through, exactly as it stands, when more than kJoinThreshold
// bytes other than CR and LF have been appended since the last break that
// went through; otherwise it is dropped, with nothing in its place (the rule
// itself is in core/break_rule.h).
class LineJoiner {
 public:
  // Handles the byte at `position`; returns the input bytes consumed: 2 for
  // a CR LF pair inside the block, 1 otherwise.
  std::int32_t feed(const unsigned char* input, std::int32_t length, std::int32_t position,
                    BlockOutput& output) {
    using namespace bytes;
    const unsigned char b = input[position];
    if (splitBreak_ != SplitBreak::None) {
      // A CR ended the previous block: an LF first in this block is the
      // second half of its break and goes the same way.
      const SplitBreak record = splitBreak_;
      splitBreak_ = SplitBreak::None;
      if (position == 0 && b == kLf) {
        if (record == SplitBreak::Kept) output.append(kLf);
        return 1;
      }
    }
    if (b != kCr && b != kLf) {
      output.append(b);
      counter_.countText();
      return 1;
    }
    const bool last = position + 1 == length;
    const std::int32_t width = breakWidth(input + position, !last);
    const bool keep = counter_.passesBreak();
    if (keep) output.append(input + position, width);
    // A CR that is the last byte of the block: its LF, if any, comes first
    // in the next block.
    if (b == kCr && last) splitBreak_ = keep ? SplitBreak::Kept : SplitBreak::Dropped;
    return width;
  }

  // Called with the first byte of every block: the split-break record is
  // settled by that byte alone. Anything but an LF ends the record at once,
  // so that an LF further on (after a comment, in a later block) is never
  // taken for the second half of an old CR.
  void startBlock(unsigned char firstByte) {
    if (firstByte != bytes::kLf) splitBreak_ = SplitBreak::None;
  }

  // For the scanning kernels, which count text and decide breaks by the same
  // rule while they copy.
  [[nodiscard]] JoinCounter& counter() { return counter_; }
  [[nodiscard]] bool hasSplitBreak() const { return splitBreak_ != SplitBreak::None; }

 private:
  enum class SplitBreak : unsigned char { None, Kept, Dropped };

  JoinCounter counter_;
  SplitBreak splitBreak_ = SplitBreak::None;
};

}  // namespace pagefilter::detail
