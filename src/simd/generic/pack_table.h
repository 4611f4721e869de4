// For each 8-bit mask of bytes to keep, the byte shuffle that moves those
// bytes of an 8-byte group to its front, in order; the rest of the indices
// are out of range, which both SSSE3 and NEON table lookups turn into zero.
// A plain array, so that the kernels that index it use no library code.
#pragma once

namespace pagefilter::detail::simd {

struct PackShuffles {
  unsigned char index[256][8];
};

constexpr PackShuffles makePackShuffles() {
  PackShuffles shuffles{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    unsigned to = 0;
    for (unsigned from = 0; from < 8; ++from) {
      if ((keep >> from) & 1U) shuffles.index[keep][to++] = static_cast<unsigned char>(from);
    }
    for (; to < 8; ++to) shuffles.index[keep][to] = 0x80;
  }
  return shuffles;
}

}  // namespace pagefilter::detail::simd
