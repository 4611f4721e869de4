// The kernels in plain C++, for every processor (and WebAssembly without
// SIMD).
#include "simd/generic/includes.h"

namespace pagefilter::detail::scalar {
namespace {

#include "simd/generic/bits.inl"

// Sixty-four bytes looked at together, in plain C++.
class Chunk {
 public:
  static constexpr std::int32_t kSize = 64;

  // Reads exactly kSize bytes from `bytes`.
  explicit Chunk(const unsigned char* bytes) { __builtin_memcpy(bytes_, bytes, kSize); }

  // Bit i is set when byte i equals `value`, or any of `values`.
  [[nodiscard]] std::uint64_t equal(unsigned char value) const { return equalAny({value}); }

  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
    std::uint64_t mask = 0;
    for (std::int32_t i = 0; i < kSize; ++i) {
      for (const unsigned char value : values) mask |= std::uint64_t{bytes_[i] == value} << i;
    }
    return mask;
  }

  // The mask of each of several byte values, from one look at the chunk
  // per value.
  template <unsigned char... kValues>
  [[nodiscard]] ByteMasks<sizeof...(kValues)> equalEach() const {
    return {{equal(kValues)...}};
  }

  // Writes all kSize bytes to `destination`.
  void store(unsigned char* destination) const { __builtin_memcpy(destination, bytes_, kSize); }

 private:
  unsigned char bytes_[kSize];
};

inline std::int32_t countBits(std::uint64_t mask) { return countBitsPortable(mask); }

inline std::uint64_t lowestBitOr64(std::uint64_t mask) { return lowestBitOr64Portable(mask); }

inline std::int32_t packSixteen(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  return packSixteenPortable(from, keep, out);
}

// The fused kernels' compaction for any mask (their fast path takes up to
// three runs of kept bytes: compactThreeRuns), by a loop over the runs.
// Reads up to 127 bytes from the chunk's start; writes out[0 .. count + 64).
inline std::int32_t compactChunk(const unsigned char* bytes, const Chunk& chunk, std::uint64_t keep,
                                 unsigned char* out) {
  return compactByRuns(bytes, chunk, keep, out);
}

// No single step compacts a chunk.
constexpr bool kCompactsInOneStep = false;

}  // namespace

#include "simd/generic/kernels.inl"

}  // namespace pagefilter::detail::scalar
