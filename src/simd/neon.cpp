// The kernels with NEON (AdvSIMD), which every AArch64 processor has.
#include "simd/targets.h"

#if defined(PAGEFILTER_KERNELS_NEON)
#include <arm_neon.h>

#include "simd/generic/includes.h"
#include "simd/generic/pack_table.h"

namespace pagefilter::detail::neon {
namespace {

#include "simd/generic/bits.inl"

// The chunk: four 16-byte registers.
class Chunk {
 public:
  static constexpr std::int32_t kSize = 64;

  explicit Chunk(const unsigned char* bytes) {
    for (int q = 0; q < 4; ++q) quarter_[q] = vld1q_u8(bytes + 16 * q);
  }

  [[nodiscard]] std::uint64_t equal(unsigned char value) const { return equalAny({value}); }

  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
    uint8x16_t match[4];
    for (int q = 0; q < 4; ++q) {
      match[q] = vdupq_n_u8(0);
      for (const unsigned char value : values) match[q] = vorrq_u8(match[q], vceqq_u8(quarter_[q], vdupq_n_u8(value)));
    }
    return moveMask(match);
  }

  // The mask of each of several byte values, from one look at the chunk
  // per value.
  template <unsigned char... kValues>
  [[nodiscard]] ByteMasks<sizeof...(kValues)> equalEach() const {
    return {{equal(kValues)...}};
  }

  void store(unsigned char* destination) const {
    for (int q = 0; q < 4; ++q) vst1q_u8(destination + 16 * q, quarter_[q]);
  }

  // Bytes 16 * q .. 16 * q + 15.
  [[nodiscard]] uint8x16_t quarter(int q) const { return quarter_[q]; }

 private:
  // NEON has no movemask: each byte of 0x00/0xFF keeps the bit of its
  // place in an 8-byte group, and three rounds of pairwise adds gather the
  // 64 bits in order.
  static std::uint64_t moveMask(const uint8x16_t (&match)[4]) {
    static constexpr unsigned char kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                   1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weights = vld1q_u8(kWeights);
    const uint8x16_t low = vpaddq_u8(vandq_u8(match[0], weights), vandq_u8(match[1], weights));
    const uint8x16_t high = vpaddq_u8(vandq_u8(match[2], weights), vandq_u8(match[3], weights));
    const uint8x16_t both = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(both, both)), 0);
  }

  uint8x16_t quarter_[4];
};

inline std::int32_t countBits(std::uint64_t mask) { return __builtin_popcountll(mask); }

inline std::uint64_t lowestBitOr64(std::uint64_t mask) { return lowestBitOr64Portable(mask); }

constexpr simd::PackShuffles kPackShuffles = simd::makePackShuffles();

// Each 8-byte half moved to its front by one table lookup; 8 bytes stored.
inline std::int32_t packSixteen(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  const uint8x16_t bytes = vld1q_u8(from);
  std::int32_t written = 0;
  for (int half = 0; half < 2; ++half) {
    const std::uint32_t halfKeep = (keep >> (8 * half)) & 0xFFU;
    const uint8x8_t shuffle =
        vadd_u8(vld1_u8(kPackShuffles.index[halfKeep]), vdup_n_u8(static_cast<unsigned char>(8 * half)));
    vst1_u8(out + written, vqtbl1_u8(bytes, shuffle));
    written += countBits(halfKeep);
  }
  return written;
}

// The fused kernels' compaction for any mask (their fast path takes up to
// three runs of kept bytes: compactThreeRuns), in registers: each 16-byte
// quarter is moved by one table lookup made of two 8-byte table rows, so that
// the kept bytes of its first half lie at its front and those of its second
// half from byte 8 on; the two halves are stored where they go. The places
// come from popcounts of the mask below each quarter, not from a chain of
// additions. Reads the chunk only; writes out[0 .. count + 16).
inline std::int32_t compactChunk(const unsigned char* /*bytes*/, const Chunk& chunk, std::uint64_t keep,
                                 unsigned char* out) {
  static constexpr unsigned char kHighGroup[16] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};
  const uint8x16_t highGroup = vld1q_u8(kHighGroup);
  for (int q = 0; q < 4; ++q) {
    const std::uint32_t low = static_cast<std::uint32_t>(keep >> (16 * q)) & 0xFFU;
    const std::uint32_t high = static_cast<std::uint32_t>(keep >> (16 * q + 8)) & 0xFFU;
    const uint8x16_t shuffle =
        vaddq_u8(vcombine_u8(vld1_u8(kPackShuffles.index[low]), vld1_u8(kPackShuffles.index[high])), highGroup);
    const uint8x16_t packed = vqtbl1q_u8(chunk.quarter(q), shuffle);
    unsigned char* const at = out + countBits(keep & bitRange(0, 16 * q));
    vst1q_u8(at, packed);
    vst1_u8(at + countBits(low), vget_high_u8(packed));
  }
  return countBits(keep);
}

// compactChunk works in registers, as AVX2's does: every kernel compacts
// every chunk with it.
constexpr bool kCompactsInRegisters = true;

// The body stage decides its breaks on masks (body.inl): NEON has a popcount
// and a table lookup for the compaction, as AVX2 has.
constexpr bool kJoinsOnMasks = true;

}  // namespace

#include "simd/generic/kernels.inl"

}  // namespace pagefilter::detail::neon
#endif
