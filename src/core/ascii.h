// ASCII letters and HTML white space, as the tokenizer and the body tag's
// detector read them: byte values only, whatever the page's encoding.
#pragma once

#include <cstdint>

namespace pagefilter::detail::ascii {

[[nodiscard]] constexpr bool isAlpha(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

[[nodiscard]] constexpr unsigned char lower(unsigned char b) {
  return isAlpha(b) ? static_cast<unsigned char>(b | 0x20) : b;
}

// lower() of eight bytes at once, in a 64-bit word: of each byte below
// 0x80, bit 7 of its sum with 0x80 - 'A' tells whether it is 'A' or above,
// and of its sum with 0x80 - 'Z' - 1 whether it is above 'Z' (no sum
// carries into the next byte); a capital letter gains 0x20.
[[nodiscard]] constexpr std::uint64_t lowerEight(std::uint64_t eight) {
  constexpr std::uint64_t kOnes = 0x0101010101010101U;
  const std::uint64_t low = eight & (0x7F * kOnes);
  const std::uint64_t capitals =
      (low + (0x80 - 'A') * kOnes) & ~(low + (0x80 - 'Z' - 1) * kOnes) & ~eight & (0x80 * kOnes);
  return eight | (capitals >> 2);
}

// Tab, LF, FF, CR and space: what separates attributes and ends a tag name.
[[nodiscard]] constexpr bool isHtmlSpace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

}  // namespace pagefilter::detail::ascii
