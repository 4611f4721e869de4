// The kernels with SSE2, which every x86-64 processor has (and WebAssembly
// SIMD, through Emscripten's SSE2 intrinsics).
#include "simd/targets.h"

#if defined(PAGEFILTER_KERNELS_SSE2)
#include <emmintrin.h>

#include "simd/generic/includes.h"

namespace pagefilter::detail::sse2 {
namespace {

#include "simd/generic/bits.inl"

// The chunk: four 16-byte registers.
class Chunk {
 public:
  static constexpr std::int32_t kSize = 64;

  explicit Chunk(const unsigned char* bytes) {
    for (int q = 0; q < 4; ++q) quarter_[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes) + q);
  }

  [[nodiscard]] std::uint64_t equal(unsigned char value) const { return equalAny({value}); }

  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
    std::uint64_t mask = 0;
    for (int q = 0; q < 4; ++q) {
      __m128i match = _mm_setzero_si128();
      for (const unsigned char value : values) {
        match = _mm_or_si128(match, _mm_cmpeq_epi8(quarter_[q], _mm_set1_epi8(static_cast<char>(value))));
      }
      mask |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(match))} << (16 * q);
    }
    return mask;
  }

  // The mask of each of several byte values, from one look at the chunk
  // per value.
  template <unsigned char... kValues>
  [[nodiscard]] ByteMasks<sizeof...(kValues)> equalEach() const {
    return {{equal(kValues)...}};
  }

  void store(unsigned char* destination) const {
    for (int q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(destination) + q, quarter_[q]);
  }

 private:
  __m128i quarter_[4];
};

inline std::int32_t countBits(std::uint64_t mask) { return countBitsPortable(mask); }

inline std::uint64_t lowestBitOr64(std::uint64_t mask) { return lowestBitOr64Portable(mask); }

inline std::int32_t packSixteen(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  return packSixteenPortable(from, keep, out);
}

// The fused kernels' compaction for any mask (their fast path takes up to
// three runs of kept bytes: compactThreeRuns), by a loop over the runs: SSE2
// has no byte shuffle. Reads up to 127 bytes from the chunk's start; writes
// out[0 .. count + 64).
inline std::int32_t compactChunk(const unsigned char* bytes, const Chunk& chunk, std::uint64_t keep,
                                 unsigned char* out) {
  return compactByRuns(bytes, chunk, keep, out);
}

// compactChunk goes run by run and reads past the chunk: the kernels try
// three runs first, and keep to the chunk near the end of the input.
constexpr bool kCompactsInRegisters = false;

// The body stage decides its breaks one by one (body.inl): without a
// popcount and a byte shuffle, deciding them on masks costs more.
constexpr bool kJoinsOnMasks = false;

}  // namespace

#include "simd/generic/kernels.inl"

}  // namespace pagefilter::detail::sse2
#endif
