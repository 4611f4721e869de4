// The kernels in plain C++, for every processor (and WebAssembly without
// SIMD): eight bytes at a time in a 64-bit word (SWAR).
#include "simd/generic/includes.h"

namespace pagefilter::detail::scalar {
namespace {

#include "simd/generic/bits.inl"

constexpr std::uint64_t kOnes = 0x0101010101010101U;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FU;
constexpr std::uint64_t kHigh = 0x8080808080808080U;

// A word's bytes, ready to be compared with several values: the low seven
// bits of each, and the top bit of each that is clear.
struct WordBytes {
  std::uint64_t low7;
  std::uint64_t topClear;

  explicit constexpr WordBytes(std::uint64_t word) : low7(word & kLow7), topClear(~word & kHigh) {}

  // The top bit of each byte that equals `value`, and no other bit. Exact:
  // the low seven bits of each byte, xor the value's, are added to 0x7F
  // without a carry out of the byte, so the top bit of the sum is clear only
  // where they match; the byte's own top bit must match the value's too.
  [[nodiscard]] constexpr std::uint64_t equalTopBits(unsigned char value) const {
    const std::uint64_t lowMatch = ~((low7 ^ (kOnes * (value & 0x7FU))) + kLow7);
    // Every byte value that the kernels look for is ASCII: one step fewer.
    return lowMatch & (value < 0x80 ? topClear : ~topClear & kHigh);
  }
};

// The top bits of the eight bytes of `top` (nothing else set), as eight bits
// in order: one multiply sends the top bit of byte k to bit 56 + k, and the
// partial products below never carry that far.
constexpr std::uint64_t gatherTopBits(std::uint64_t top) { return (top * 0x0002040810204081U) >> 56; }

// Every one of the 256 patterns, checked while compiling.
constexpr bool gathersEveryPattern() {
  for (std::uint64_t bits = 0; bits < 256; ++bits) {
    std::uint64_t top = 0;
    for (int k = 0; k < 8; ++k) top |= ((bits >> k) & 1U) << (8 * k + 7);
    if (gatherTopBits(top) != bits) return false;
  }
  return true;
}
static_assert(gathersEveryPattern());

// Eight bytes as a word whose lowest byte is the first, on either byte
// order.
inline std::uint64_t loadWord(const unsigned char* bytes) {
  std::uint64_t word;
  __builtin_memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Sixty-four bytes looked at together, eight at a time: the chunk is where
// they lie, and each byte value's mask reads its words again (from the
// first-level cache), so that few values are live at once, which keeps a
// compiler that has few registers to give (WebAssembly's) from spilling.
class Chunk {
 public:
  static constexpr std::int32_t kSize = 64;
  static constexpr std::int32_t kWords = kSize / 8;

  // The kSize bytes at `bytes`, which stay there while the chunk is used.
  explicit Chunk(const unsigned char* bytes) : bytes_(bytes) {}

  // Bit i is set when byte i equals `value`, or any of `values`.
  [[nodiscard]] std::uint64_t equal(unsigned char value) const { return equalAny({value}); }

  // The words' top bits are gathered only where some byte matched: most
  // byte values that the kernels look for are missing from most chunks of
  // a page (a CR, a tab, a '!').
  template <std::size_t kCount>
  [[nodiscard]] std::uint64_t equalAny(const unsigned char (&values)[kCount]) const {
    std::uint64_t tops[kWords];
    std::uint64_t any = 0;
    for (std::int32_t w = 0; w < kWords; ++w) {
      const WordBytes word(loadWord(bytes_ + 8 * w));
      tops[w] = 0;
      for (const unsigned char value : values) tops[w] |= word.equalTopBits(value);
      any |= tops[w];
    }
    if (any == 0) return 0;
    std::uint64_t mask = 0;
    for (std::int32_t w = 0; w < kWords; ++w) mask |= gatherTopBits(tops[w]) << (8 * w);
    return mask;
  }

  // The mask of each of several byte values.
  template <unsigned char... kValues>
  [[nodiscard]] ByteMasks<sizeof...(kValues)> equalEach() const {
    return {{equal(kValues)...}};
  }

  // Writes all kSize bytes to `destination`.
  void store(unsigned char* destination) const { __builtin_memcpy(destination, bytes_, kSize); }

 private:
  const unsigned char* bytes_;
};

// The compilers' popcount where it is one instruction (WebAssembly has one);
// elsewhere it would call a library routine.
inline std::int32_t countBits(std::uint64_t mask) {
#if defined(__wasm__) || defined(__POPCNT__)
  return __builtin_popcountll(mask);
#else
  return countBitsPortable(mask);
#endif
}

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

// compactChunk goes run by run and reads past the chunk: the kernels try
// three runs first, and keep to the chunk near the end of the input.
constexpr bool kCompactsInRegisters = false;

// The body stage decides its breaks on masks (body.inl): 0.3 to 1.9 GB/s in
// mode 6 on an LF page.
constexpr bool kJoinsOnMasks = true;

}  // namespace

#include "simd/generic/kernels.inl"

}  // namespace pagefilter::detail::scalar
