// The rendering-safe profile's kernels, written once for every instruction
// set. Included by kernels.inl; no #include here.

inline void classifyMarkup(const unsigned char* at, MarkupMasks& masks) {
  const Chunk chunk(at);
  masks.less = chunk.equal('<');
  masks.greater = chunk.equal('>');
  masks.doubleQuote = chunk.equal('"');
  masks.singleQuote = chunk.equal('\'');
  masks.equals = chunk.equal('=');
  masks.dash = chunk.equal('-');
  masks.space = chunk.equal(' ');
  masks.tab = chunk.equal('\t');
  masks.cr = chunk.equal('\r');
  masks.lf = chunk.equal('\n');
  masks.slash = chunk.equal('/');
  masks.formFeed = chunk.equal('\f');
  masks.escape = chunk.equal(0x1B);
  masks.ampersand = chunk.equal('&');
}

// Compacted in registers, without a branch, where the chunk type can (see
// whitespace.inl); otherwise, reading no byte past the chunk (which may be
// a copy of 64 bytes), a chunk kept whole is stored whole, and each 16-byte
// quarter of another is copied, skipped or packed.
inline std::int32_t packKept(const unsigned char* from, std::uint64_t keep, unsigned char* out) {
  if constexpr (kCompactsInRegisters) return compactChunk(from, Chunk(from), keep, out);
  if (keep == ~std::uint64_t{0}) {
    Chunk(from).store(out);
    return Chunk::kSize;
  }
  unsigned char* const start = out;
  for (std::int32_t quarter = 0; quarter < Chunk::kSize; quarter += 16) {
    const auto quarterKeep = static_cast<std::uint32_t>((keep >> quarter) & 0xFFFFU);
    if (quarterKeep == 0xFFFFU) {
      __builtin_memcpy(out, from + quarter, 16);
      out += 16;
    } else if (quarterKeep != 0) {
      out += packSixteen(from + quarter, quarterKeep, out);
    }
  }
  return static_cast<std::int32_t>(out - start);
}
