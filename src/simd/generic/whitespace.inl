// The whitespace stage's kernel, written once for every instruction set.
// Included by kernels.inl; no #include here.
//
// The bytes to drop are the tabs (when dropped) and the spaces that follow a
// space. Whether a chunk holds a drop is as good as random on an indented
// page, so every chunk is compacted, without a branch on that: in registers
// where the chunk type can (on the tab-indented CR LF page, AVX-512 went
// from 11 to 29 GB/s, AVX2 from 4.7 to 11.8), else run by run (SSE2 3.4 to
// 4.7) where the 128 bytes that it may read are there, and by 16-byte
// quarters near the end of the input.
inline WhitespaceScan scanWhitespace(const unsigned char* input, std::int32_t length, unsigned char* out,
                                     bool dropTabs, bool collapseSpaces, bool previousWasSpace) {
  constexpr unsigned char kSpace = 0x20;
  constexpr unsigned char kTab = 0x09;
  unsigned char* const outStart = out;
  std::uint64_t previousSpace = previousWasSpace ? 1U : 0U;
  std::int32_t i = 0;
  for (; i + Chunk::kSize <= length; i += Chunk::kSize) {
    const Chunk chunk(input + i);
    const std::uint64_t spaces = chunk.equal(kSpace);
    std::uint64_t drop = dropTabs ? chunk.equal(kTab) : 0U;
    if (collapseSpaces) drop |= spaces & ((spaces << 1) | previousSpace);
    previousSpace = spaces >> (Chunk::kSize - 1);
    if (kCompactsInRegisters || i + 2 * Chunk::kSize <= length) {
      out += compactChunk(input + i, chunk, ~drop, out);
      continue;
    }
    for (std::int32_t quarter = 0; quarter < Chunk::kSize; quarter += 16) {
      const unsigned char* from = input + i + quarter;
      const std::uint64_t quarterDrop = (drop >> quarter) & 0xFFFFU;
      if (quarterDrop == 0) {
        __builtin_memcpy(out, from, 16);
        out += 16;
      } else {
        out += packSixteen(from, static_cast<std::uint32_t>(~quarterDrop & 0xFFFFU), out);
      }
    }
  }
  return {i, static_cast<std::int32_t>(out - outStart), previousSpace != 0};
}
