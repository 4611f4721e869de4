// The tag whose line ends the head of a page: '<' and the letters B, O, D, Y
// in either case, shared by the body-start detector and the kernels that
// copy the head.
#pragma once

namespace pagefilter::detail {

inline constexpr unsigned char kBodyTagStart = '<';
inline constexpr unsigned char kBodyTagLetters[] = {'B', 'O', 'D', 'Y'};

// The lower-case form of one of the tag's upper-case letters.
[[nodiscard]] constexpr unsigned char lowerCase(unsigned char letter) {
  return static_cast<unsigned char>(letter | 0x20);
}

}  // namespace pagefilter::detail
