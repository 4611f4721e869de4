// Finds where the body of the page begins: after the line break that ends
// the line holding the first <BODY> tag.
#pragma once

#include <cstdint>

#include "core/block_output.h"
#include "core/body_tag.h"
#include "core/bytes.h"

namespace pagefilter::detail {

class BodyStartDetector {
 public:
  static constexpr std::int32_t kBodyState = 100;

  // Copies the byte at `position` to `output` and steps the matcher; the LF
  // of a CR LF pair that ends the tag's line is copied and consumed with its
  // CR (returns 2). Call only while !inBody().
  std::int32_t feed(const unsigned char* input, std::int32_t length, std::int32_t position,
                    BlockOutput& output) {
    using namespace bytes;
    const unsigned char b = input[position];
    output.append(b);
    switch (state_) {
      case 0:
        state_ = b == kBodyTagStart ? 1 : 0;
        break;
      case 1:
      case 2:
      case 3:
      case 4: {
        // "<", then B, O, D, Y in either case; a mismatch starts over and
        // the mismatching byte is not looked at again, even if it is '<'.
        const unsigned char want = kBodyTagLetters[state_ - 1];
        state_ = (b == want || b == ascii::lower(want)) ? state_ + 1 : 0;
        break;
      }
      case 5:  // "<BODY": attributes, line breaks, anything until '>'
        if (b == kGreater) state_ = 6;
        break;
      default:  // 6: the rest of the tag's line
        if (b == kCr || b == kLf) {
          state_ = kBodyState;
          if (b == kCr) {
            if (position + 1 == length) {
              pendingLf_ = true;  // the next block's first byte settles it
            } else if (input[position + 1] == kLf) {
              output.append(kLf);
              return 2;
            }
          }
        }
        break;
    }
    return 1;
  }

  // At the start of a block: true when the previous block ended with the CR
  // of the tag's line, so that a first LF still belongs to the head.
  bool takePendingLf() {
    const bool pending = pendingLf_;
    pendingLf_ = false;
    return pending;
  }

  [[nodiscard]] bool inBody() const { return state_ == kBodyState; }
  [[nodiscard]] std::int32_t state() const { return state_; }
  [[nodiscard]] bool pendingLf() const { return pendingLf_; }

 private:
  std::int32_t state_ = 0;
  bool pendingLf_ = false;
};

}  // namespace pagefilter::detail
