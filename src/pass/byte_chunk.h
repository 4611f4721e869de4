// Sixty-four bytes looked at together: which of them equal a given value,
// and a store of all of them. SSE2 on x86-64 (every such processor has it);
// a plain loop with the same results elsewhere.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PAGEFILTER_SSE2 1
#endif

namespace pagefilter {

class ByteChunk {
 public:
  static constexpr std::int32_t kSize = 64;

  // Reads exactly kSize bytes from `bytes`.
  explicit ByteChunk(const unsigned char* bytes) {
#ifdef PAGEFILTER_SSE2
    for (int q = 0; q < 4; ++q) {
      part_[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes) + q);
    }
#else
    std::memcpy(bytes_, bytes, kSize);
#endif
  }

  // Bit i is set when byte i equals `value`, or any of `values`.
  [[nodiscard]] std::uint64_t equal(unsigned char value) const { return equalAny({value}); }

  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
#ifdef PAGEFILTER_SSE2
    std::uint64_t mask = 0;
    for (int q = 0; q < 4; ++q) {
      __m128i match = _mm_setzero_si128();
      for (const unsigned char value : values) {
        match = _mm_or_si128(match, _mm_cmpeq_epi8(part_[q], _mm_set1_epi8(static_cast<char>(value))));
      }
      mask |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(match))} << (16 * q);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (std::int32_t i = 0; i < kSize; ++i) {
      for (const unsigned char value : values) mask |= std::uint64_t{bytes_[i] == value} << i;
    }
    return mask;
#endif
  }

  // Writes all kSize bytes to `destination`.
  void store(unsigned char* destination) const {
#ifdef PAGEFILTER_SSE2
    for (int q = 0; q < 4; ++q) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination) + q, part_[q]);
    }
#else
    std::memcpy(destination, bytes_, kSize);
#endif
  }

 private:
#ifdef PAGEFILTER_SSE2
  __m128i part_[4];
#else
  unsigned char bytes_[kSize];
#endif
};

// Index of the lowest set bit; `mask` must not be 0.
inline std::int32_t lowestBit(std::uint64_t mask) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(mask);
#else
  std::int32_t index = 0;
  while ((mask & 1U) == 0) {
    mask >>= 1;
    ++index;
  }
  return index;
#endif
}

// The plain x86-64 target has no popcount instruction, and the compilers'
// builtin then calls a library routine; this is the same count inline.
inline std::int32_t countBits(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555U;
  mask = (mask & 0x3333333333333333U) + ((mask >> 2) & 0x3333333333333333U);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<std::int32_t>((mask * 0x0101010101010101U) >> 56);
}

}  // namespace pagefilter
