// The bytes that steer the HTML tokenizer of the rendering-safe profile, as
// masks over a 64-byte chunk: what its classification kernels find, and
// what the tokenizer's walk and the profile's stages decide on.
#pragma once

#include <cstdint>

namespace pagefilter::detail {

// Bit i is set when byte i of the chunk is that byte.
struct MarkupMasks {
  std::uint64_t less = 0;
  std::uint64_t greater = 0;
  std::uint64_t doubleQuote = 0;
  std::uint64_t singleQuote = 0;
  std::uint64_t equals = 0;
  std::uint64_t dash = 0;
  std::uint64_t space = 0;
  std::uint64_t tab = 0;
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t slash = 0;
  std::uint64_t formFeed = 0;
  std::uint64_t escape = 0;  // 0x1B, which switches character sets in ISO-2022-JP
  std::uint64_t ampersand = 0;  // where a character reference may begin
};

}  // namespace pagefilter::detail
