// The whitespace stage's kernel, written once for every instruction set.
// Included by kernels.inl; no #include here.
//
// The bytes to drop are the tabs (when dropped) and the spaces that follow a
// space. Where the chunk type compacts a whole chunk in one step, every
// chunk is compacted, without a branch: whether a chunk holds a drop is as
// good as random on an indented page (with a branch on it, AVX-512 took 11
// GB/s on the tab-indented CR LF page; without, 29). Otherwise a chunk
// with none is stored whole, and as drops come in clusters (indentation, a
// tab between words), in a chunk with some only the 16-byte quarters that
// hold one are packed, without a branch per byte.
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
    if constexpr (kCompactsInOneStep) {
      out += compactChunk(input + i, chunk, ~drop, out);
      continue;
    }
    if (drop == 0) {
      chunk.store(out);
      out += Chunk::kSize;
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
