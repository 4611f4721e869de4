// Bit helpers that every instruction set shares. Included by each set's file
// inside its namespace, before its chunk type; no #include here.

// Bits from .. to-1 (0 <= from <= to <= 64).
inline std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
  const std::uint64_t below = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1U;
  return below & (~std::uint64_t{0} << from);
}

// Asks for the cache line `distance` bytes past `at`, to be read, or written
// (`forWriting`), ahead of its use. The address is reckoned as an integer,
// as it may lie past the end of the buffer: a prefetch never faults.
inline void prefetch(const unsigned char* at, std::uintptr_t distance, bool forWriting) {
  const auto* line = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + distance);
  if (forWriting) {
    __builtin_prefetch(line, 1, 2);
  } else {
    __builtin_prefetch(line, 0, 3);
  }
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

// The masks of several byte values, in the order asked for (Chunk::equalEach).
template <std::size_t kCount>
struct ByteMasks {
  std::uint64_t of[kCount];
};

// Index of the lowest set bit, 64 for none, without a branch (a compiler
// turns `mask == 0 ? 64 : ...` into one): the top bit stands in for a
// missing one, and a mask of 0 adds one more. Each chunk type's
// lowestBitOr64 is this or an instruction that does it.
inline std::uint64_t lowestBitOr64Portable(std::uint64_t mask) {
  return static_cast<std::uint64_t>(__builtin_ctzll(mask | (std::uint64_t{1} << 63))) + (mask == 0 ? 1U : 0U);
}

// Defined by each chunk type; declared here for the templates below (which
// a set that compacts in registers leaves unused).
[[maybe_unused]] inline std::uint64_t lowestBitOr64(std::uint64_t mask);
inline std::int32_t countBits(std::uint64_t mask);

// Writes the bytes of bytes[0 .. 64) whose bit in `keep` is set to `out`, in
// order: the chunk is stored whole, then each later run of kept bytes is
// stored again, as a whole chunk read from where the run begins, where it
// goes in the output. One load and store of a chunk per run: cheap where the
// dropped bytes come in few runs (a line break and the indentation after
// it). Reads bytes[0 .. 127) and writes out[0 .. count + 64). Returns count.
template <class ChunkType>
std::int32_t compactByRuns(const unsigned char* bytes, const ChunkType& chunk, std::uint64_t keep,
                           unsigned char* out) {
  chunk.store(out);
  const std::uint64_t dropped = ~keep;
  if (dropped == 0) return ChunkType::kSize;
  std::int32_t written = lowestBit(dropped);
  std::uint64_t rest = keep & (~std::uint64_t{0} << written);
  while (rest != 0) {
    const std::int32_t from = lowestBit(rest);
    ChunkType(bytes + from).store(out + written);
    const std::uint64_t droppedAfter = dropped & (~std::uint64_t{0} << from);
    const std::int32_t to = droppedAfter == 0 ? ChunkType::kSize : lowestBit(droppedAfter);
    written += to - from;
    rest = to == ChunkType::kSize ? 0U : rest & (~std::uint64_t{0} << to);
  }
  return written;
}

// The common case of a compaction, without a branch: the kept bytes of
// bytes[0 .. 64) in at most three runs (a line break and the indentation
// after it, a space run, are one drop each). The runs' ends are the set bits
// of keep ^ (keep << 1), in order, found by clearing the lowest one again
// and again (a short chain); a chunk read from where each run begins is
// stored where the run goes. A run that is not there copies bytes past the
// output, which the next chunk's stores overwrite. Reads bytes[0 .. 128)
// and writes out[0 .. count + 64). Returns the count, from the runs' ends
// (no popcount: SSE2 has none), or -1, having written something, when there
// are more runs. Always inlined: a call would cost more than it does, and
// the constants of the loop around it would not stay in registers.
template <class ChunkType>
[[gnu::always_inline]] inline std::int32_t compactThreeRuns(const unsigned char* bytes, std::uint64_t keep,
                                                            unsigned char* out) {
  const auto next = [](std::uint64_t x) { return x & (x - 1U); };
  const auto index = [](std::uint64_t x) { return static_cast<std::size_t>(lowestBitOr64(x)); };
  const std::uint64_t ends0 = keep ^ (keep << 1);  // where a run begins or ends: begin, end, begin ...
  const std::uint64_t ends1 = next(ends0);
  const std::uint64_t ends2 = next(ends1);
  const std::uint64_t ends3 = next(ends2);
  const std::uint64_t ends4 = next(ends3);
  const std::uint64_t ends5 = next(ends4);
  const std::size_t begin0 = index(ends0);
  const std::size_t begin1 = index(ends2);
  const std::size_t begin2 = index(ends4);
  const std::size_t at1 = index(ends1) - begin0;
  const std::size_t at2 = at1 + (index(ends3) - begin1);
  ChunkType(bytes + begin0).store(out);
  ChunkType(bytes + begin1).store(out + at1);
  ChunkType(bytes + begin2).store(out + at2);
  const auto count = static_cast<std::int32_t>(at2 + (index(ends5) - begin2));
  return next(ends5) == 0 ? count : -1;
}
