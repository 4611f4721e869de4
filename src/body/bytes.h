// The byte values that the body filter stage looks at.
#pragma once

namespace pagefilter::bytes {
inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kLf = 0x0A;
inline constexpr unsigned char kLess = 0x3C;     // '<'
inline constexpr unsigned char kGreater = 0x3E;  // '>'
inline constexpr unsigned char kBang = 0x21;     // '!'
inline constexpr unsigned char kHyphen = 0x2D;   // '-'
}  // namespace pagefilter::bytes
