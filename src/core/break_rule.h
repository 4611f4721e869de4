// The line joiner's rule for one line break, shared by the transformers that
// join lines (LineJoiner, FusedFilter) and the scanning kernels that decide
// breaks while they copy.
#pragma once

#include <cstdint>

#include "core/bytes.h"

namespace pagefilter::detail {

// A break goes through only when more than this many bytes other than CR and
// LF went out since the last break that went through.
inline constexpr std::int64_t kJoinThreshold = 300;

// A line break is CR LF, a lone CR or a lone LF (LF CR is two breaks). `at`
// points to a CR or LF, and `hasNext` tells whether the byte after it is at
// hand: a CR LF pair is one break, two bytes wide.
[[nodiscard]] constexpr std::int32_t breakWidth(const unsigned char* at, bool hasNext) {
  return (at[0] == bytes::kCr && hasNext && at[1] == bytes::kLf) ? 2 : 1;
}

// Whether a break goes through, decided on the count just before it.
[[nodiscard]] constexpr bool keepsBreak(std::int64_t joinedLength) { return joinedLength > kJoinThreshold; }

// The count after a break: it starts over when the break went through.
[[nodiscard]] constexpr std::int64_t countAfterBreak(bool kept, std::int64_t joinedLength) {
  return kept ? 0 : joinedLength;
}

// What a run of text adds to the count, where the scanning kernels count
// whole runs at once: every byte that reaches the joiner. With
// comments stripped, a '<' that the stripper held and gave back goes
// straight to the output, past the joiner, and is not counted.
[[nodiscard]] constexpr std::int64_t countedText(std::int64_t bytes, std::int64_t givenBack) {
  return bytes - givenBack;
}

// The joiner's count and its rule, for the transformers that step bytes one
// at a time: the bytes of text (not CR, not LF) that reached the joiner since
// the last break that went through. 64-bit: a body of more than 2^31 - 1
// bytes without a line break must still count past the threshold.
class JoinCounter {
 public:
  constexpr JoinCounter() = default;
  // The count as the scanning kernels hand it back.
  constexpr explicit JoinCounter(std::int64_t length) : length_(length) {}

  // `bytes` bytes of text reached the joiner.
  constexpr void countText(std::int64_t bytes = 1) { length_ += bytes; }

  // Whether a break would go through now.
  [[nodiscard]] constexpr bool keeps() const { return keepsBreak(length_); }

  // Decides a break by the rule: true when it goes through, and then the
  // count starts over.
  [[nodiscard]] constexpr bool passesBreak() {
    const bool kept = keeps();
    length_ = countAfterBreak(kept, length_);
    return kept;
  }

  // A break went through that the rule did not decide: the count starts
  // over all the same.
  constexpr void startOver() { length_ = countAfterBreak(true, length_); }

  [[nodiscard]] constexpr std::int64_t length() const { return length_; }

 private:
  std::int64_t length_ = 0;
};

}  // namespace pagefilter::detail
