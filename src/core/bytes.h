// The byte values that the stages look at. Every other byte passes through
// untouched.
#pragma once

namespace pagefilter::detail::bytes {
inline constexpr unsigned char kSpace = 0x20;
inline constexpr unsigned char kTab = 0x09;
inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kLf = 0x0A;
inline constexpr unsigned char kLess = 0x3C;     // '<'
inline constexpr unsigned char kGreater = 0x3E;  // '>'
inline constexpr unsigned char kBang = 0x21;     // '!'
inline constexpr unsigned char kHyphen = 0x2D;   // '-'
}  // namespace pagefilter::detail::bytes
