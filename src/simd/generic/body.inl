// The body filter's kernels, written once for every instruction set.
// Included by kernels.inl, after fused.inl; no #include here.
//
// A '<' rarely matters: when the byte after it breaks the pattern (anything
// but '!' for a comment opener, anything but B or b for the body tag), the
// '<' and that byte leave the state machines where they were and pass
// unchanged. So a chunk is looked at together with the byte after it, and
// only a '<' followed by a byte that continues a pattern, or by another '<'
// (which the rule would not look at again), stops the scan. With the joiner,
// a given-back '<' is not counted, and a '<' before a line break stops the
// scan so that the rule decides that break. The pattern bytes and the break
// rule are those of the state machines themselves.

enum class Scan { Head, Strip, Join, StripJoin };

struct ChunkScan {
  std::uint64_t stops;  // bytes that need the per-byte rule
  std::uint64_t less;   // every '<' (given back past the joiner in StripJoin)
};

// Masks of the bytes one position further on: bit i tells about byte i + 1,
// the last bit about `after`, the byte past the chunk.
inline std::uint64_t shiftedIn(std::uint64_t mask, bool after) {
  return (mask >> 1) | (std::uint64_t{after} << (Chunk::kSize - 1));
}

template <Scan kScan>
ChunkScan scanChunk(const Chunk& chunk, unsigned char after) {
  constexpr unsigned char kCr = bytes::kCr;
  constexpr unsigned char kLf = bytes::kLf;
  if constexpr (kScan == Scan::Join) {
    return {chunk.equalAny({kCr, kLf}), 0};
  } else if constexpr (kScan == Scan::Head) {
    constexpr unsigned char kStart = kBodyTagStart;
    constexpr unsigned char kUpper = kBodyTagLetters[0];
    constexpr unsigned char kLower = ascii::lower(kUpper);
    const std::uint64_t less = chunk.equal(kStart);
    const std::uint64_t continues = less | chunk.equalAny({kUpper, kLower});
    return {less & shiftedIn(continues, after == kStart || after == kUpper || after == kLower), less};
  } else {
    constexpr unsigned char kLess = kCommentOpener[0];
    constexpr unsigned char kBang = kCommentOpener[1];
    const std::uint64_t less = chunk.equal(kLess);
    if constexpr (kScan == Scan::Strip) {
      const std::uint64_t continues = less | chunk.equal(kBang);
      return {less & shiftedIn(continues, after == kLess || after == kBang), less};
    } else {
      const std::uint64_t breaks = chunk.equalAny({kCr, kLf});
      const std::uint64_t continues = less | breaks | chunk.equal(kBang);
      const bool afterContinues = after == kLess || after == kBang || after == kCr || after == kLf;
      return {(less & shiftedIn(continues, afterContinues)) | breaks, less};
    }
  }
}

// While whole chunks (and the byte after each) are available: each chunk is
// stored whole before it is looked at, and `out` has room for that.
template <Scan kScan>
std::int32_t copyPlain(const unsigned char* input, std::int32_t length, std::int32_t position,
                       unsigned char* out) {
  std::int32_t i = position;
  for (; i + Chunk::kSize < length; i += Chunk::kSize) {
    const Chunk chunk(input + i);
    chunk.store(out + (i - position));
    const ChunkScan scan = scanChunk<kScan>(chunk, input[i + Chunk::kSize]);
    if (scan.stops != 0) return i + lowestBit(scan.stops);
  }
  return i;
}

// Modes 5 and 6, break by break: as copyPlain, but line breaks are decided
// right here, by the joiner's rule. After a break the rest of the chunk is
// placed again, one unaligned copy further on, so a chunk is never looked
// at twice.
template <bool kStrip>
JoinScan joinPlain(const unsigned char* input, std::int32_t length, std::int32_t position,
                   unsigned char* out, JoinCounter& joined) {
  constexpr Scan kScan = kStrip ? Scan::StripJoin : Scan::Join;
  constexpr std::int32_t kSize = Chunk::kSize;
  unsigned char* const outStart = out;
  std::int64_t counted = joined.length();
  std::int32_t next = position;  // the first byte not yet in the output
  // input[next .. i + kSize) always lies at `out` already, by the last store.
  for (std::int32_t i = position; i + kSize < length; i += kSize) {
    const Chunk chunk(input + i);
    // next is i, or i + 1 after a CR LF pair across two chunks.
    if (next == i) {
      chunk.store(out);
    } else {
      Chunk(input + next).store(out);
    }
    const ChunkScan scan = scanChunk<kScan>(chunk, input[i + kSize]);
    std::uint64_t stops = scan.stops & bitRange(next - i, kSize);
    while (stops != 0) {
      const std::int32_t at = i + lowestBit(stops);
      out += at - next;
      counted += countedText(at - next, kStrip ? countBits(scan.less & bitRange(next - i, at - i)) : 0);
      next = at;
      const unsigned char b = input[at];
      if (b == kCommentOpener[0]) goto stop;
      // at + 1 is at most the byte after the chunk, which is in the block.
      const std::int32_t width = breakWidth(input + at, true);
      const bool keep = keepsBreak(counted);
      // The bytes are always written and kept or not by where the output
      // goes on.
      out[0] = b;
      out[1] = bytes::kLf;  // kept only for a pair; the next store overwrites it otherwise
      out += keep ? width : 0;
      counted = countAfterBreak(keep, counted);
      next = at + width;
      if (next + kSize > length) goto stop;
      Chunk(input + next).store(out);
      stops &= next - i >= kSize ? 0U : bitRange(next - i, kSize);
    }
    if (next < i + kSize) {
      out += i + kSize - next;
      counted += countedText(i + kSize - next, kStrip ? countBits(scan.less & bitRange(next - i, kSize)) : 0);
      next = i + kSize;
    }
  }
stop:
  joined = JoinCounter(counted);
  return {next, static_cast<std::int32_t>(out - outStart)};
}

// Modes 5 and 6 on masks: the fused kernels' body rule with the whitespace
// stage left out (fused.inl), which decides every break of a chunk at once.
// It settles a CR at once and carries whether its LF goes with it; a CR
// that ends the input is left to the rule, which looks at the byte after
// it, so nothing is carried out of the call. It stops where the rule must
// take a byte: a '<' that may begin a comment opener (mode 6).
template <bool kStrip>
JoinScan joinByMasks(const unsigned char* input, std::int32_t length, std::int32_t position, unsigned char* out,
                     JoinCounter& joined) {
  constexpr BodyMode kMode = kStrip ? BodyMode::StripCommentsJoinLines : BodyMode::JoinLines;
  const std::int32_t end = input[length - 1] == bytes::kCr ? length - 1 : length;
  FusedState state;
  state.joined = joined;
  const FusedScan scan = runFused<BodyRule<WhitespaceMode::Skip, kMode>>(input, end, position, out, state);
  joined = state.joined;
  return {scan.end, scan.written};
}

// The faster of the two for the set (kJoinsOnMasks): on masks where a chunk
// has a popcount and a compaction of its own; break by break where those
// cost more than the breaks of a page (SSE2: 2.2 against 3.0 GB/s in mode
// 6 on an LF page).
template <bool kStrip>
JoinScan join(const unsigned char* input, std::int32_t length, std::int32_t position, unsigned char* out,
              JoinCounter& joined) {
  if constexpr (kJoinsOnMasks) {
    return joinByMasks<kStrip>(input, length, position, out, joined);
  } else {
    return joinPlain<kStrip>(input, length, position, out, joined);
  }
}

// Comments are rare and mostly short, so the C library's search (which has
// a wide path of its own) is as good as any.
std::int32_t findHyphen(const unsigned char* input, std::int32_t length, std::int32_t position) {
  const void* hyphen =
      __builtin_memchr(input + position, bytes::kHyphen, static_cast<std::size_t>(length - position));
  return hyphen == nullptr ? length : static_cast<std::int32_t>(static_cast<const unsigned char*>(hyphen) - input);
}
