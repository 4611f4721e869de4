// Sixty-four bytes looked at together: which of them equal given values, and
// a store of all of them. AVX2 where the translation unit is compiled for it,
// SSE2 on every other x86-64, a plain loop with the same results elsewhere.
//
// Everything here has internal linkage, on purpose: the scanning kernels are
// compiled twice from the same source, once for the baseline processor and
// once with AVX2, and each translation unit must keep its own copy of these
// helpers. Shared inline functions would let the linker pick the AVX2 copy
// for the baseline path, which would then fault on an older processor.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace pagefilter {
namespace {  // NOLINT(google-build-namespaces): see above

class ByteChunk {
 public:
  static constexpr std::int32_t kSize = 64;

  // Reads exactly kSize bytes from `bytes`.
  explicit ByteChunk(const unsigned char* bytes) {
#if defined(__AVX2__)
    half_[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    half_[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes) + 1);
#elif defined(__SSE2__) || defined(_M_X64)
    for (int q = 0; q < 4; ++q) {
      quarter_[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes) + q);
    }
#else
    std::memcpy(bytes_, bytes, kSize);
#endif
  }

  // Bit i is set when byte i equals `value`, or any of `values`.
  [[nodiscard]] std::uint64_t equal(unsigned char value) const { return equalAny({value}); }

  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
#if defined(__AVX2__)
    std::uint64_t mask = 0;
    for (int h = 0; h < 2; ++h) {
      __m256i match = _mm256_setzero_si256();
      for (const unsigned char value : values) {
        match = _mm256_or_si256(match, _mm256_cmpeq_epi8(half_[h], _mm256_set1_epi8(static_cast<char>(value))));
      }
      mask |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(match))} << (32 * h);
    }
    return mask;
#elif defined(__SSE2__) || defined(_M_X64)
    std::uint64_t mask = 0;
    for (int q = 0; q < 4; ++q) {
      __m128i match = _mm_setzero_si128();
      for (const unsigned char value : values) {
        match = _mm_or_si128(match, _mm_cmpeq_epi8(quarter_[q], _mm_set1_epi8(static_cast<char>(value))));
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
#if defined(__AVX2__)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), half_[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination) + 1, half_[1]);
#elif defined(__SSE2__) || defined(_M_X64)
    for (int q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(destination) + q, quarter_[q]);
#else
    std::memcpy(destination, bytes_, kSize);
#endif
  }

 private:
#if defined(__AVX2__)
  __m256i half_[2];
#elif defined(__SSE2__) || defined(_M_X64)
  __m128i quarter_[4];
#else
  unsigned char bytes_[kSize];
#endif
};

// Index of the lowest set bit; `mask` must not be 0.
[[maybe_unused]] std::int32_t lowestBit(std::uint64_t mask) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(mask);
#else
  std::int32_t index = 0;
  for (; (mask & 1U) == 0; mask >>= 1) ++index;
  return index;
#endif
}

// The number of set bits. Baseline x86-64 has no popcount instruction and
// the compilers' builtin would call a library routine; this stays inline.
[[maybe_unused]] std::int32_t countBits(std::uint64_t mask) {
#if defined(__POPCNT__)
  return __builtin_popcountll(mask);
#else
  mask -= (mask >> 1) & 0x5555555555555555U;
  mask = (mask & 0x3333333333333333U) + ((mask >> 2) & 0x3333333333333333U);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<std::int32_t>((mask * 0x0101010101010101U) >> 56);
#endif
}

// Bits from .. to-1 (0 <= from <= to <= 64).
[[maybe_unused]] std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
  const std::uint64_t below = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1U;
  return below & (~std::uint64_t{0} << from);
}

}  // namespace
}  // namespace pagefilter
