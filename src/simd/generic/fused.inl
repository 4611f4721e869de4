// The fused kernels, written once for every instruction set. Included by
// kernels.inl; no #include here.
//
// A chunk goes through both stages in three steps:
//
// 1. Classification: one bit mask per byte value that either stage tests
//    (space, tab, CR, LF, '<', '!'), from one pass over the chunk.
// 2. Decisions on masks. The whitespace stage drops the tabs and the spaces
//    that follow a space. No byte that the body stage tests is a space or a
//    tab, so the body stage sees the same bytes in the same order, less the
//    dropped ones; the only places where a dropped byte sits between two
//    bytes that the body stage takes together are a tab right after a '<' or
//    a CR (a dropped space always follows a space), and there the kernel
//    stops. The joiner's count grows by one for each byte that is kept and
//    is no break (and in mode 6 no '<', which the stripper gives back past
//    the joiner); a break goes out when the count before it is over the
//    threshold. After a break goes out the count starts over, and fewer
//    than 64 counted bytes follow in the chunk, so at most one break per
//    chunk goes out: the first one whose count is over the threshold.
// 3. One compaction of the chunk by the mask of the bytes that go out.
//
// A CR is settled at once; whether an LF goes with it is carried from one
// chunk to the next, and from one call to the next in FusedState, so no
// byte past the chunk is needed for a break. The byte past the chunk is
// looked at only for a '<' that ends it.

// The bytes from a chunk's start that the compaction of the chunk may read:
// the fast one (compactThreeRuns) reads a whole chunk from any byte of it.
constexpr std::int32_t kChunkReach = 2 * Chunk::kSize;

// All ones when `condition` holds, else 0: for selects without a branch
// (compilers turn many a ?: into one).
inline std::uint64_t allOnesIf(bool condition) { return ~std::uint64_t{0} * static_cast<std::uint64_t>(condition); }

// What the byte after a chunk may continue, looked up without a branch:
// kOpenerGoesOn for a '<' of a comment opener, kTagGoesOn for a '<' of the
// body tag, kTabAfter for a tab (which the whitespace stage may drop).
enum : unsigned char { kOpenerGoesOn = 1, kTagGoesOn = 2, kTabAfter = 4 };

struct AfterClasses {
  unsigned char of[256];
};

constexpr AfterClasses makeAfterClasses() {
  AfterClasses classes{};
  classes.of[kCommentOpener[0]] |= kOpenerGoesOn | kTagGoesOn;  // '<': the rule would not look again
  classes.of[kCommentOpener[1]] |= kOpenerGoesOn;
  classes.of[kBodyTagLetters[0]] |= kTagGoesOn;
  classes.of[ascii::lower(kBodyTagLetters[0])] |= kTagGoesOn;
  classes.of[bytes::kTab] |= kTabAfter;
  return classes;
}

inline constexpr AfterClasses kAfterClasses = makeAfterClasses();

// What one chunk hands the next. The three flags are bit 63 of their words,
// where a chunk's mask has its last byte, so that a chunk hands on its masks
// as they are and the next one shifts them in with one funnel shift.
struct FusedCarry {
  std::uint64_t previousSpace;  // the input byte before the chunk was a space
  std::uint64_t pendingCr;      // the body stage's last byte was a CR ...
  std::uint64_t pendingKeep;    // ... and it went out
  std::int64_t joinedLength;

  static constexpr std::uint64_t kLast = std::uint64_t{1} << 63;

  explicit FusedCarry(const FusedState& state)
      : previousSpace(state.previousWasSpace ? kLast : 0U),
        pendingCr(state.pendingLf != PendingLf::None ? kLast : 0U),
        pendingKeep(state.pendingLf == PendingLf::Keep ? kLast : 0U),
        joinedLength(state.joined.length()) {}

  // Only bit 63 of each flag counts; the other bits are left over from the
  // masks that it came from.
  void saveTo(FusedState& state) const {
    state.previousWasSpace = (previousSpace & kLast) != 0;
    state.pendingLf = (pendingCr & kLast) == 0    ? PendingLf::None
                      : (pendingKeep & kLast) != 0 ? PendingLf::Keep
                                                   : PendingLf::Drop;
    state.joined = JoinCounter(joinedLength);
  }
};

// `mask` one byte further on, with bit 63 of `last` (the chunk before) in bit 0.
inline std::uint64_t shiftedUp(std::uint64_t mask, std::uint64_t last) { return (mask << 1) | (last >> 63); }

// Bit `end` - 1 of `mask` moved to bit 63; `last` when end is 0.
inline std::uint64_t lastOf(std::uint64_t mask, std::int32_t end, std::uint64_t last) {
  return end == 0 ? last : (mask << (64 - end)) & FusedCarry::kLast;
}

struct ChunkDecision {
  std::uint64_t keep;  // the bytes of [0, end) that go out
  std::int32_t end;    // bytes handled: the limit, or the first byte for the rule
};

// Where the byte past a chunk is: `after` is that byte when `lastUnknown` is
// 0; otherwise the chunk ends the input, and `lastUnknown` has the bit of its
// last byte, whose next byte no one knows yet.
struct ChunkEdge {
  unsigned char after;
  std::uint64_t lastUnknown;
};

// The whitespace stage's rule in each mode; in Skip, the stage is left out
// and drops nothing (the body stage's join kernels run so, body.inl).
template <WhitespaceMode kWhitespaceMode>
struct WhitespaceRule {
  static constexpr bool kCollapse = kWhitespaceMode == WhitespaceMode::CollapseSpaces ||
                                    kWhitespaceMode == WhitespaceMode::CollapseSpacesDropTabs;
  static constexpr bool kDropTabs =
      kWhitespaceMode == WhitespaceMode::DropTabs || kWhitespaceMode == WhitespaceMode::CollapseSpacesDropTabs;
  static constexpr unsigned char kSpace = bytes::kSpace;
  static constexpr unsigned char kTab = bytes::kTab;
};

// The head, detector at its start: the whitespace rule and a copy, up to a
// '<' whose next byte may continue the tag ("<<" too: the rule does not look
// at the second '<' again; a tab, because the body stage sees past it).
template <WhitespaceMode kWhitespaceMode>
struct HeadRule {
  using Rule = WhitespaceRule<kWhitespaceMode>;
  static constexpr unsigned char kStart = kBodyTagStart;
  static constexpr unsigned char kUpper = kBodyTagLetters[0];
  static constexpr unsigned char kLower = ascii::lower(kUpper);

  static std::uint64_t lastGoesOn(unsigned char after) {
    const unsigned goesOn = kAfterClasses.of[after] & (kTagGoesOn | (Rule::kDropTabs ? kTabAfter : 0));
    return static_cast<std::uint64_t>(goesOn != 0) << 63;
  }

  struct Masks {
    std::uint64_t spaces, drop, less, stops;  // stops: without a '<' that ends the chunk

    Masks(const Chunk& chunk, const FusedCarry& carry) {
      const auto classes = chunk.template equalEach<Rule::kSpace, Rule::kTab, kStart, kUpper, kLower>();
      const std::uint64_t(&of)[5] = classes.of;
      spaces = Rule::kCollapse ? of[0] : 0U;
      const std::uint64_t tabs = Rule::kDropTabs ? of[1] : 0U;
      drop = tabs | (spaces & shiftedUp(spaces, carry.previousSpace));
      less = of[2];
      stops = less & ((less | of[3] | of[4] | tabs) >> 1);
    }
  };

  // A chunk with no byte for the rule, whose last byte is no '<' (the byte
  // after it decides: decide() looks), without a branch but one; false
  // (carry untouched) for anything else.
  static bool fast(const Chunk& chunk, FusedCarry& carry, std::uint64_t& keep) {
    const Masks m(chunk, carry);
    if ((m.stops | (m.less & FusedCarry::kLast)) != 0) return false;
    carry.previousSpace = m.spaces;
    keep = ~m.drop;
    return true;
  }

  static ChunkDecision decide(const Chunk& chunk, std::int32_t limit, ChunkEdge edge, FusedCarry& carry) {
    const Masks m(chunk, carry);
    const std::uint64_t stops = (m.stops | (m.less & (lastGoesOn(edge.after) | edge.lastUnknown))) & bitRange(0, limit);
    const std::int32_t end = stops != 0 ? lowestBit(stops) : limit;
    carry.previousSpace = lastOf(m.spaces, end, carry.previousSpace);
    return {~m.drop & bitRange(0, end), end};
  }
};

// The body, stripper idle, in body mode kBodyMode.
template <WhitespaceMode kWhitespaceMode, BodyMode kBodyMode>
struct BodyRule {
  using Rule = WhitespaceRule<kWhitespaceMode>;
  static constexpr bool kStrip = kBodyMode != BodyMode::JoinLines;
  static constexpr bool kJoin = kBodyMode != BodyMode::StripComments;
  static constexpr unsigned char kLess = kCommentOpener[0];
  static constexpr unsigned char kBang = kCommentOpener[1];
  // The fast path compares counts by a sign: keepsBreak(n) is
  // n > kJoinThreshold.
  static_assert(keepsBreak(kJoinThreshold + 1) && !keepsBreak(kJoinThreshold));

  // Bit 63 when a '<' that ends the chunk needs the rule, by the byte after
  // it: the byte that the rule's stop for a '<' tests inside the chunk.
  static std::uint64_t lastGoesOn(unsigned char after) {
    const unsigned goesOn = kAfterClasses.of[after] & (kOpenerGoesOn | (Rule::kDropTabs ? kTabAfter : 0));
    return static_cast<std::uint64_t>(goesOn != 0) << 63;
  }

  // The masks of one chunk, and what follows from them alone.
  struct Masks {
    std::uint64_t spaces, tabs, drop, less, cr, lf, crBefore;
    std::uint64_t stops;  // without a '<' that ends the chunk: see lastGoesOn()

    Masks(const Chunk& chunk, const FusedCarry& carry) {
      // One classification of the chunk: every byte that either stage tests.
      const auto classes = chunk.template equalEach<Rule::kSpace, Rule::kTab, bytes::kCr, bytes::kLf, kLess, kBang>();
      const std::uint64_t(&of)[6] = classes.of;
      spaces = Rule::kCollapse ? of[0] : 0U;
      tabs = Rule::kDropTabs ? of[1] : 0U;
      drop = tabs | (spaces & shiftedUp(spaces, carry.previousSpace));
      less = kStrip ? of[4] : 0U;
      cr = kJoin ? of[2] : 0U;
      lf = kJoin ? of[3] : 0U;
      crBefore = shiftedUp(cr, carry.pendingCr);  // the body stage's byte before was a CR
      stops = 0;
      // A '<' passes, given back, when the byte after it breaks the opener:
      // anything but '!', '<' (which the rule would not look at again) and a
      // dropped tab (past which the body stage sees another byte).
      if constexpr (kStrip) stops |= less & ((less | of[5] | tabs) >> 1);
      // A tab after a CR: the byte after the tab may still be its LF.
      if constexpr (kJoin) stops |= tabs & crBefore;
    }
  };

  // A chunk with no byte for the rule, whose last byte is no '<' (the byte
  // after it decides, which decide() looks at), without a branch but one;
  // false (carry untouched) for anything else. The joiner's count is the one
  // state carried from chunk to chunk through a long computation, so only a
  // few steps depend on it: the counts before the first two breaks come from
  // the masks alone, and the count at the chunk's start only picks between
  // them, by signs. A later break can go out only in a chunk with three
  // breaks or more where the count passes the threshold after the second
  // (empty lines, short ones): rare, and left to decide().
  static bool fast(const Chunk& chunk, FusedCarry& carry, std::uint64_t& keep) {
    const Masks m(chunk, carry);
    std::uint64_t unusual = m.stops;
    if constexpr (kStrip) unusual |= m.less & FusedCarry::kLast;
    if constexpr (kJoin) {
      const std::uint64_t breaks = m.cr | m.lf;
      // The LF of a CR LF pair goes the way of its CR.
      const std::uint64_t follows = m.lf & m.crBefore;
      const std::uint64_t starts = breaks & ~follows;
      const std::uint64_t counted = ~(m.drop | breaks | m.less);
      const std::int64_t total = countBits(counted);
      const std::int64_t room = kJoinThreshold - carry.joinedLength;
      const auto outIf = [room](std::int64_t before) { return static_cast<std::uint64_t>((room - before) >> 63); };
      std::uint64_t kept = follows & (carry.pendingKeep >> 63);
      if ((starts & outIf(total)) != 0) {
        // A break may go out: the count passes the threshold in this chunk
        // (or had passed it) and there is a break. Most chunks fall short of
        // the threshold or have no break, and skip the counts before the
        // breaks; measured, the branch costs less than the counts (and far
        // less without a popcount instruction).
        const std::uint64_t firstStart = starts & (~starts + 1U);
        const std::uint64_t laterStarts = starts ^ firstStart;
        const std::uint64_t secondStart = laterStarts & (~laterStarts + 1U);
        // A break goes out when joinedLength + the bytes counted before it
        // in the chunk is over the threshold: when room - before is
        // negative. A missing break (bit 0) finds every counted byte before
        // it, and picks nothing.
        const std::int64_t beforeFirst = countBits(counted & (firstStart - 1U));
        const std::int64_t beforeSecond = countBits(counted & (secondStart - 1U));
        const std::uint64_t firstOut = outIf(beforeFirst);
        const std::uint64_t secondOut = outIf(beforeSecond) & ~firstOut;
        unusual |= (laterStarts ^ secondStart) & ~(firstOut | secondOut) & outIf(total);
        if (unusual != 0) return false;
        const std::uint64_t first = (firstStart & firstOut) | (secondStart & secondOut);
        kept |= first | (follows & (first << 1));
        // After a break out, the bytes counted after it; else all of them more.
        const auto taken = static_cast<std::int64_t>(allOnesIf(first != 0));
        const std::int64_t before = (beforeFirst & static_cast<std::int64_t>(firstOut)) |
                                    (beforeSecond & static_cast<std::int64_t>(secondOut));
        carry.joinedLength += total - ((carry.joinedLength + before) & taken);
      } else {
        if (unusual != 0) return false;
        carry.joinedLength += total;
      }
      carry.pendingCr = m.cr;
      carry.pendingKeep = kept;
      keep = ~(m.drop | breaks) | kept;
    } else {
      if (unusual != 0) return false;
      carry.pendingCr = 0;  // mode 4 has no breaks: see decide()
      carry.pendingKeep = 0;
      keep = ~m.drop;
    }
    carry.previousSpace = m.spaces;
    return true;
  }

  // Any chunk: the rule's decisions in their plainest form, one break at a
  // time.
  static ChunkDecision decide(const Chunk& chunk, std::int32_t limit, ChunkEdge edge, FusedCarry& carry) {
    const Masks m(chunk, carry);
    std::uint64_t stops = m.stops;
    if constexpr (kStrip) stops |= m.less & (lastGoesOn(edge.after) | edge.lastUnknown);
    stops &= bitRange(0, limit);
    const std::int32_t end = stops != 0 ? lowestBit(stops) : limit;
    const std::uint64_t handled = bitRange(0, end);
    std::uint64_t keep = ~m.drop;
    if constexpr (kJoin) {
      const std::uint64_t breaks = m.cr | m.lf;
      const std::uint64_t follows = m.lf & m.crBefore;
      const std::uint64_t counted = ~(m.drop | breaks | m.less) & handled;
      std::uint64_t kept = follows & (carry.pendingKeep >> 63);
      std::int32_t from = 0;
      for (std::uint64_t starts = breaks & ~follows & handled; starts != 0; starts &= starts - 1U) {
        const std::int32_t at = lowestBit(starts);
        carry.joinedLength += countBits(counted & bitRange(from, at));
        from = at;
        const bool out = keepsBreak(carry.joinedLength);
        if (out) {
          const std::uint64_t bit = starts & (~starts + 1U);
          kept |= bit | (follows & (bit << 1));
        }
        carry.joinedLength = countAfterBreak(out, carry.joinedLength);
      }
      carry.joinedLength += countBits(counted & bitRange(from, 64));
      keep = ~(m.drop | breaks) | kept;
      carry.pendingCr = lastOf(m.cr, end, carry.pendingCr);
      carry.pendingKeep = lastOf(kept, end, carry.pendingKeep);
    } else if (end > 0) {
      // Mode 4 has no breaks: an LF that a CR of the head left pending
      // passes like any other byte.
      carry.pendingCr = 0;
      carry.pendingKeep = 0;
    }
    carry.previousSpace = lastOf(m.spaces, end, carry.previousSpace);
    return {keep & handled, end};
  }
};

// Runs a rule over input[position .. length): whole chunks in place while
// kChunkReach bytes are there to read, by the rule's fast path where it
// decides them; the rest, and the last stretch from a padded copy, by the
// rule's decide().
template <class ChunkRule>
FusedScan runFused(const unsigned char* input, std::int32_t length, std::int32_t position, unsigned char* out,
                   FusedState& state) {
  constexpr std::int32_t kSize = Chunk::kSize;
  unsigned char* const outStart = out;
  FusedCarry carry(state);
  std::int32_t i = position;
  while (i + kChunkReach <= length) {
    // The fast path alone in its loop, with nothing that would call out: the
    // compiler keeps its constants, and the carry (a copy whose address
    // does not escape), in registers. Where the chunk type compacts a chunk
    // in registers, every chunk is; otherwise most chunks' kept bytes come in
    // three runs or fewer, and the others are packed by any mask.
    FusedCarry fastCarry = carry;
    const unsigned char* at = input + i;
    const unsigned char* const last = input + (length - kChunkReach);
    for (; at <= last; at += kSize) {
      // A page far larger than the caches streams from memory and into it.
      // The processor keeps too few chunks in flight to hide that by itself
      // (the work per chunk fills its window), so the input 4 KB ahead is
      // asked for now, and the output 1 KB ahead for writing. Measured on a
      // 256 MB page, modes 2/6, against memcpy of it: AVX-512 2.5 to 1.7
      // times, AVX2 4.1 to 2.2, SSE2 5.6 to 3.6.
      prefetch(at, 4096, false);
      prefetch(out, 1024, true);
      const Chunk chunk(at);
      std::uint64_t keep;
      if (!ChunkRule::fast(chunk, fastCarry, keep)) break;
      std::int32_t written;
      if constexpr (kCompactsInRegisters) {
        written = compactChunk(at, chunk, keep, out);
      } else {
        written = compactThreeRuns<Chunk>(at, keep, out);
        if (written < 0) written = compactChunk(at, chunk, keep, out);
      }
      out += written;
    }
    i = static_cast<std::int32_t>(at - input);
    carry = fastCarry;
    if (i + kChunkReach > length) break;
    // A chunk that the fast path leaves: the rule's plainest form.
    const Chunk chunk(input + i);
    const ChunkDecision decision = ChunkRule::decide(chunk, kSize, ChunkEdge{input[i + kSize], 0}, carry);
    out += compactChunk(input + i, chunk, decision.keep, out);
    i += decision.end;
    if (decision.end < kSize) {
      carry.saveTo(state);
      return {i, static_cast<std::int32_t>(out - outStart)};
    }
  }
  if (i < length) {
    // Fewer than kChunkReach bytes: a copy with room to read past them. The
    // last chunk may be short, and its last byte's next byte is unknown.
    const std::int32_t rest = length - i;
    unsigned char padded[2 * kChunkReach];
    __builtin_memcpy(padded, input + i, static_cast<std::size_t>(rest));
    __builtin_memset(padded + rest, 0, sizeof padded - static_cast<std::size_t>(rest));
    for (std::int32_t j = 0; j < rest; j += kSize) {
      const std::int32_t limit = rest - j < kSize ? rest - j : kSize;
      const ChunkEdge edge = j + kSize < rest ? ChunkEdge{padded[j + kSize], 0}
                                              : ChunkEdge{0, std::uint64_t{1} << (limit - 1)};
      const Chunk chunk(padded + j);
      const ChunkDecision decision = ChunkRule::decide(chunk, limit, edge, carry);
      out += compactChunk(padded + j, chunk, decision.keep, out);
      if (decision.end < limit) {
        carry.saveTo(state);
        return {i + j + decision.end, static_cast<std::int32_t>(out - outStart)};
      }
    }
  }
  carry.saveTo(state);
  return {length, static_cast<std::int32_t>(out - outStart)};
}

template <WhitespaceMode kWhitespaceMode>
FusedScan fusedHead(const unsigned char* input, std::int32_t length, std::int32_t position, unsigned char* out,
                    FusedState& state) {
  return runFused<HeadRule<kWhitespaceMode>>(input, length, position, out, state);
}

template <WhitespaceMode kWhitespaceMode, BodyMode kBodyMode>
FusedScan fusedBody(const unsigned char* input, std::int32_t length, std::int32_t position, unsigned char* out,
                    FusedState& state) {
  return runFused<BodyRule<kWhitespaceMode, kBodyMode>>(input, length, position, out, state);
}
