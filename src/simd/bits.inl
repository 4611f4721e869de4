// Bit helpers that every instruction set shares. Included inside the
// namespace of one instruction set, before its chunk type; no #include here.

// Bits from .. to-1 (0 <= from <= to <= 64).
inline std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
  const std::uint64_t below = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1U;
  return below & (~std::uint64_t{0} << from);
}

// Index of the lowest set bit; `mask` must not be 0.
inline std::int32_t lowestBit(std::uint64_t mask) { return __builtin_ctzll(mask); }

// The number of set bits without a popcount instruction: baseline x86-64
// has none, and the compilers' builtin would call a library routine.
inline std::int32_t countBitsPortable(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555U;
  mask = (mask & 0x3333333333333333U) + ((mask >> 2) & 0x3333333333333333U);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<std::int32_t>((mask * 0x0101010101010101U) >> 56);
}

// Writes the bytes of from[0 .. 16) whose bit in `keep` is set to `out`, in
// order, without a branch per byte; may write all 16. Returns how many.
inline std::int32_t packSixteenPortable(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  std::int32_t written = 0;
  for (std::int32_t k = 0; k < 16; ++k) {
    out[written] = from[k];
    written += static_cast<std::int32_t>((keep >> k) & 1U);
  }
  return written;
}
