// The chunk of the SSE2 kernels: four 16-byte registers. SSE2 is part of
// every x86-64 processor. Included inside pagefilter::detail::sse2, after
// <emmintrin.h>; after bits.inl; no #include here.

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

  void store(unsigned char* destination) const {
    for (int q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(destination) + q, quarter_[q]);
  }

 private:
  __m128i quarter_[4];
};

inline std::int32_t countBits(std::uint64_t mask) { return countBitsPortable(mask); }

inline std::int32_t packSixteen(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  return packSixteenPortable(from, keep, out);
}
