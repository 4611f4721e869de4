// Where a page stops being bytes that the profile can read as ASCII markup:
// from the second byte of a UTF-16 byte order mark at its start (its spaces
// and line breaks are not bytes of their own), and from the first ESC (0x1B),
// with which ISO-2022-JP switches to two-byte characters whose bytes look
// like "<!--", quotes and spaces. Up to an ESC such a page is ASCII, so what
// comes before it is read as usual; from it on, every byte passes unchanged.
#pragma once

#include <cstdint>

namespace pagefilter::detail {

class PageGuard {
 public:
  static constexpr unsigned char kEscape = 0x1B;

  // Whether `b`, the page's next byte, and every byte after it pass
  // unchanged.
  bool passesFrom(unsigned char b) {
    if (passing_) return true;
    if (seen_ < 2) {
      passing_ = seen_ == 1 && ((first_ == 0xFF && b == 0xFE) || (first_ == 0xFE && b == 0xFF));
      first_ = b;
      ++seen_;
    }
    if (b == kEscape) passing_ = true;
    return passing_;
  }

  // Once the first two bytes are known and the page has not stopped being
  // read, a chunk without an ESC may go on masks.
  [[nodiscard]] bool readsChunks() const { return seen_ == 2 && !passing_; }
  [[nodiscard]] bool passing() const { return passing_; }

 private:
  std::int32_t seen_ = 0;
  unsigned char first_ = 0;
  bool passing_ = false;
};

}  // namespace pagefilter::detail
