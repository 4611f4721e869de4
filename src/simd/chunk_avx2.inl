// The chunk of the AVX2 kernels: two 32-byte registers, with BMI1 and POPCNT
// for the masks and SSSE3's byte shuffle for packing. Included inside
// pagefilter::detail::avx2 and its target region, after <immintrin.h> and
// "simd/pack_table.h"; after bits.inl; no #include here.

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

  void store(unsigned char* destination) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), half_[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination) + 1, half_[1]);
  }

 private:
  __m256i half_[2];
};

inline std::int32_t countBits(std::uint64_t mask) { return __builtin_popcountll(mask); }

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
