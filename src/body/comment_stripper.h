// Removes <!-- ... --> comments from a byte stream, one byte at a time.
#pragma once

#include <cstdint>

#include "core/block_output.h"
#include "core/bytes.h"
#include "core/comment_delimiters.h"

namespace pagefilter::detail {

// An eight-state machine that knows only the opener "<!--" and the closer
// "-->". The bytes of a possible opener are held back (states 1 to 3) and
// given back, in order, when the opener fails. Comments do not nest, and
// the byte that breaks an opener never starts a new one.
class CommentStripper {
 public:
  // The most bytes held back, and so given back at once: an opener but for
  // its second hyphen ("<!-").
  static constexpr std::int32_t kMaxHeld = static_cast<std::int32_t>(sizeof kCommentOpener) - 1;

  // Steps the machine on `byte`. Appends to `output` only the bytes of a
  // failed opener that it gives back, never `byte` itself; returns true when
  // `byte` passes on.
  bool step(unsigned char byte, BlockOutput& output) {
    using namespace bytes;
    switch (state_) {
      case kIdle:
        if (byte == kLess) state_ = kLessHeld;
        break;
      case kLessHeld:
        state_ = byte == kBang ? kBangHeld : giveBack(1, output);
        break;
      case kBangHeld:
        state_ = byte == kHyphen ? kHyphenHeld : giveBack(2, output);
        break;
      case kHyphenHeld:
        state_ = byte == kHyphen ? kInComment : giveBack(3, output);
        break;
      case kInComment:
        if (byte == kHyphen) state_ = kOneHyphen;
        break;
      case kOneHyphen:
        state_ = byte == kHyphen ? kTwoHyphens : kInComment;
        break;
      default:  // kTwoHyphens
        if (byte == kGreater) return (state_ = kIdle, false);  // the closer's '>'
        if (byte != kHyphen) state_ = kInComment;
        break;
    }
    return state_ == kIdle;
  }

  // At the end of the input: gives back a partial opener still held, so that
  // no byte of the input is lost. An open comment stays removed.
  void finish(BlockOutput& output) {
    if (state_ >= kLessHeld && state_ <= kHyphenHeld) state_ = giveBack(state_, output);
  }

  [[nodiscard]] bool idle() const { return state_ == kIdle; }
  [[nodiscard]] bool inComment() const { return state_ == kInComment; }

 private:
  static constexpr std::int32_t kIdle = 0;
  static constexpr std::int32_t kLessHeld = 1;    // "<"
  static constexpr std::int32_t kBangHeld = 2;    // "<!"
  static constexpr std::int32_t kHyphenHeld = 3;  // "<!-"
  static constexpr std::int32_t kInComment = 4;
  static constexpr std::int32_t kOneHyphen = 5;
  static constexpr std::int32_t kTwoHyphens = 6;  // two or more in a row
  // The closed state (7) lasts only for the closing '>', so step() goes
  // straight back to idle instead.

  // The held bytes follow from the state: the first `count` bytes of "<!-".
  static std::int32_t giveBack(std::int32_t count, BlockOutput& output) {
    output.append(kCommentOpener, count);
    return kIdle;
  }

  std::int32_t state_ = kIdle;
};

}  // namespace pagefilter::detail
