// The kernels with AVX2, BMI1 and POPCNT, chosen at run time where the
// processor has them.
//
// Only the code inside the target region may use those instructions, and
// all of it lies in pagefilter::detail::avx2: everything that the region
// calls from outside it (the joiner's rule, the pattern bytes) was compiled
// for the baseline before it opened (simd/targets.h says why).
#include "simd/targets.h"

#if defined(PAGEFILTER_KERNELS_AVX2)
#include <immintrin.h>

#include "simd/generic/includes.h"
#include "simd/generic/pack_table.h"

namespace pagefilter::detail::avx2 {
PAGEFILTER_TARGET_REGION("avx2,bmi,popcnt")
namespace {

#include "simd/generic/bits.inl"

// The chunk: two 32-byte registers, with BMI1 and POPCNT for the masks and
// SSSE3's byte shuffle for packing.
class Chunk {
 public:
  static constexpr std::int32_t kSize = 64;

  explicit Chunk(const unsigned char* bytes) {
    half_[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    half_[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes) + 1);
  }

  [[nodiscard]] std::uint64_t equal(unsigned char value) const { return equalAny({value}); }

  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
    std::uint64_t mask = 0;
    for (int h = 0; h < 2; ++h) {
      __m256i match = _mm256_setzero_si256();
      for (const unsigned char value : values) {
        match = _mm256_or_si256(match, _mm256_cmpeq_epi8(half_[h], _mm256_set1_epi8(static_cast<char>(value))));
      }
      mask |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(match))} << (32 * h);
    }
    return mask;
  }

  // The mask of each of several byte values: one compare each, with the
  // constants that the fused kernels' inner loop keeps in registers. (A
  // classification by nibble tables, two lookups for all the values and a
  // shift for each mask, measured 9% slower.)
  template <unsigned char... kValues>
  [[nodiscard]] ByteMasks<sizeof...(kValues)> equalEach() const {
    return {{equal(kValues)...}};
  }

  void store(unsigned char* destination) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), half_[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination) + 1, half_[1]);
  }

  // Bytes 16 * q .. 16 * q + 15.
  [[nodiscard]] __m128i quarter(int q) const {
    const __m256i half = half_[q / 2];
    return q % 2 == 0 ? _mm256_castsi256_si128(half) : _mm256_extracti128_si256(half, 1);
  }

 private:
  __m256i half_[2];
};

inline std::int32_t countBits(std::uint64_t mask) { return __builtin_popcountll(mask); }

// Index of the lowest set bit, 64 for none: BMI1's tzcnt.
inline std::uint64_t lowestBitOr64(std::uint64_t mask) { return _tzcnt_u64(mask); }

constexpr simd::PackShuffles kPackShuffles = simd::makePackShuffles();

// Each 8-byte half moved to its front by one shuffle and stored whole (16
// bytes) where the kept bytes go.
inline std::int32_t packSixteen(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  std::int32_t written = 0;
  for (int half = 0; half < 2; ++half) {
    const std::uint32_t halfKeep = (keep >> (8 * half)) & 0xFFU;
    __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackShuffles.index[halfKeep]));
    shuffle = _mm_add_epi8(shuffle, _mm_set1_epi8(static_cast<char>(8 * half)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(bytes, shuffle));
    written += countBits(halfKeep);
  }
  return written;
}

// The fused kernels' compaction for any mask (their fast path takes up to
// three runs of kept bytes: compactThreeRuns), in registers: each 16-byte
// quarter is moved by one byte shuffle made of two 8-byte table rows, so that
// the kept bytes of its first half lie at its front and those of its second
// half from byte 8 on; the two halves are stored where they go. The places
// come from popcounts of the mask below each quarter, not from a chain of
// additions. Reads the chunk only; writes out[0 .. count + 16).
inline std::int32_t compactChunk(const unsigned char* /*bytes*/, const Chunk& chunk, std::uint64_t keep,
                                 unsigned char* out) {
  const __m128i highGroup = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
  for (int q = 0; q < 4; ++q) {
    const std::uint32_t low = static_cast<std::uint32_t>(keep >> (16 * q)) & 0xFFU;
    const std::uint32_t high = static_cast<std::uint32_t>(keep >> (16 * q + 8)) & 0xFFU;
    const __m128i shuffle = _mm_add_epi8(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackShuffles.index[low])),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackShuffles.index[high]))),
        highGroup);
    const __m128i packed = _mm_shuffle_epi8(chunk.quarter(q), shuffle);
    unsigned char* const at = out + countBits(keep & bitRange(0, 16 * q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), packed);
    _mm_storeh_pd(reinterpret_cast<double*>(at + countBits(low)), _mm_castsi128_pd(packed));
  }
  return countBits(keep);
}

// compactChunk works in registers: every kernel compacts every chunk with
// it (measured against the runs first: the fused pass 4% faster, the
// whitespace stage on the tab-indented CR LF page 4.7 to 11.8 GB/s).
constexpr bool kCompactsInRegisters = true;

// The body stage decides its breaks on masks (body.inl): 3.9 to 5.3 GB/s in
// mode 6 on an LF page.
constexpr bool kJoinsOnMasks = true;

}  // namespace

#include "simd/generic/kernels.inl"

PAGEFILTER_END_TARGET_REGION
}  // namespace pagefilter::detail::avx2
#endif
