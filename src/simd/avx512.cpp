// The kernels with AVX-512 (F, BW, VL and VBMI2), BMI1, BMI2 and POPCNT,
// chosen at run time where the processor has them: a chunk is one register,
// each byte value's mask comes straight into a mask register from one
// compare, and VBMI2's vpcompressb packs the kept bytes of a chunk in one
// instruction, whatever the mask.
//
// Only the code inside the target region may use those instructions, and
// all of it lies in pagefilter::detail::avx512: everything that the region
// calls from outside it (the joiner's rule, the pattern bytes) was compiled
// for the baseline before it opened (simd/targets.h says why).
#include "simd/targets.h"

#if defined(PAGEFILTER_KERNELS_AVX512)
#include <immintrin.h>

#include "simd/generic/includes.h"

namespace pagefilter::detail::avx512 {
PAGEFILTER_TARGET_REGION("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")
namespace {

#include "simd/generic/bits.inl"

// The chunk: one 64-byte register.
class Chunk {
 public:
  static constexpr std::int32_t kSize = 64;

  explicit Chunk(const unsigned char* bytes) : bytes_(_mm512_loadu_si512(bytes)) {}

  [[nodiscard]] std::uint64_t equal(unsigned char value) const {
    return _mm512_cmpeq_epi8_mask(bytes_, _mm512_set1_epi8(static_cast<char>(value)));
  }

  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
    std::uint64_t mask = 0;
    for (const unsigned char value : values) mask |= equal(value);
    return mask;
  }

  // The mask of each of several byte values: one compare each, into a mask
  // register.
  template <unsigned char... kValues>
  [[nodiscard]] ByteMasks<sizeof...(kValues)> equalEach() const {
    return {{equal(kValues)...}};
  }

  void store(unsigned char* destination) const { _mm512_storeu_si512(destination, bytes_); }

  [[nodiscard]] __m512i bytes() const { return bytes_; }

 private:
  __m512i bytes_;
};

inline std::int32_t countBits(std::uint64_t mask) { return static_cast<std::int32_t>(_mm_popcnt_u64(mask)); }

// Index of the lowest set bit, 64 for none: BMI1's tzcnt.
inline std::uint64_t lowestBitOr64(std::uint64_t mask) { return _tzcnt_u64(mask); }

// The kept bytes moved to the front of the register by vpcompressb, and the
// register stored whole: a compress straight to memory is far slower on
// the processors that have it. Reads the chunk only; writes out[0 .. 64).
inline std::int32_t compactChunk(const unsigned char* /*bytes*/, const Chunk& chunk, std::uint64_t keep,
                                 unsigned char* out) {
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, chunk.bytes()));
  return countBits(keep);
}

// The same for 16 bytes; writes out[0 .. 16).
inline std::int32_t packSixteen(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_maskz_compress_epi8(static_cast<__mmask16>(keep), bytes));
  return countBits(keep & 0xFFFFU);
}

// compactChunk is one instruction: every kernel compacts every chunk with
// it.
constexpr bool kCompactsInRegisters = true;

// The body stage decides its breaks on masks (body.inl).
constexpr bool kJoinsOnMasks = true;

}  // namespace

#include "simd/generic/kernels.inl"

PAGEFILTER_END_TARGET_REGION
}  // namespace pagefilter::detail::avx512
#endif
