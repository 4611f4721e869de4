// The body of the body filter's kernels, compiled once per instruction set
// (see byte_chunk.h for why it has internal linkage).
//
// A '<' rarely matters: when the byte after it breaks the pattern (anything
// but '!' for a comment opener, anything but B or b for the body tag), the
// '<' and that byte leave the state machines where they were and pass
// unchanged. So a chunk is looked at together with the byte after it, and
// only a '<' followed by a byte that continues a pattern, or by another '<'
// (which the rule would not look at again), stops the scan. With the joiner,
// a given-back '<' is not counted, and a '<' before a line break stops the
// scan so that the rule decides that break.
#pragma once

#include "body/body_scan.h"
#include "body/bytes.h"
#include "body/line_joiner.h"
#include "pass/byte_chunk.h"

namespace pagefilter {
namespace {  // NOLINT(google-build-namespaces)

enum class Scan { Head, Strip, Join, StripJoin };

struct ChunkScan {
  std::uint64_t stops;  // bytes that need the per-byte rule
  std::uint64_t less;   // every '<' (given back past the joiner in StripJoin)
};

// Masks of the bytes one position further on: bit i tells about byte i + 1,
// the last bit about `after`, the byte past the chunk.
std::uint64_t shiftedIn(std::uint64_t mask, bool after) {
  return (mask >> 1) | (std::uint64_t{after} << (ByteChunk::kSize - 1));
}

template <Scan kScan>
ChunkScan scanChunk(const ByteChunk& chunk, unsigned char after) {
  using namespace bytes;
  if constexpr (kScan == Scan::Join) {
    return {chunk.equalAny({kCr, kLf}), 0};
  } else if constexpr (kScan == Scan::Head) {
    const std::uint64_t less = chunk.equal(kLess);
    const std::uint64_t continues = less | chunk.equalAny({'B', 'b'});
    return {less & shiftedIn(continues, after == kLess || (after | 0x20) == 'b'), less};
  } else if constexpr (kScan == Scan::Strip) {
    const std::uint64_t less = chunk.equal(kLess);
    const std::uint64_t continues = less | chunk.equal(kBang);
    return {less & shiftedIn(continues, after == kLess || after == kBang), less};
  } else {
    const std::uint64_t less = chunk.equal(kLess);
    const std::uint64_t breaks = chunk.equalAny({kCr, kLf});
    const std::uint64_t continues = less | breaks | chunk.equal(kBang);
    const bool afterContinues = after == kLess || after == kBang || after == kCr || after == kLf;
    return {(less & shiftedIn(continues, afterContinues)) | breaks, less};
  }
}

// While whole chunks (and the byte after each) are available: each chunk is
// stored whole before it is looked at, and `out` has room for that.
template <Scan kScan>
std::int32_t copyPlain(const unsigned char* input, std::int32_t length, std::int32_t position,
                       unsigned char* out) {
  std::int32_t i = position;
  for (; i + ByteChunk::kSize < length; i += ByteChunk::kSize) {
    const ByteChunk chunk(input + i);
    chunk.store(out + (i - position));
    const ChunkScan scan = scanChunk<kScan>(chunk, input[i + ByteChunk::kSize]);
    if (scan.stops != 0) return i + lowestBit(scan.stops);
  }
  return i;
}

// As copyPlain, but line breaks are decided right here, as LineJoiner::feed
// decides them. After a break the rest of the chunk is placed again, one
// unaligned copy further on, so a chunk is never looked at twice.
template <bool kStrip>
JoinScan joinPlain(const unsigned char* input, std::int32_t length, std::int32_t position,
                   unsigned char* out, std::int64_t& joinedLength) {
  using namespace bytes;
  constexpr Scan kScan = kStrip ? Scan::StripJoin : Scan::Join;
  constexpr std::int32_t kSize = ByteChunk::kSize;
  unsigned char* const outStart = out;
  std::int64_t counted = joinedLength;
  std::int32_t next = position;  // the first byte not yet in the output
  // input[next .. i + kSize) always lies at `out` already, by the last store.
  for (std::int32_t i = position; i + kSize < length; i += kSize) {
    const ByteChunk chunk(input + i);
    // next is i, or i + 1 after a CR LF pair across two chunks.
    if (next == i) {
      chunk.store(out);
    } else {
      ByteChunk(input + next).store(out);
    }
    const ChunkScan scan = scanChunk<kScan>(chunk, input[i + kSize]);
    std::uint64_t stops = scan.stops & bitRange(next - i, kSize);
    while (stops != 0) {
      const std::int32_t at = i + lowestBit(stops);
      out += at - next;
      counted += at - next;
      if constexpr (kStrip) counted -= countBits(scan.less & bitRange(next - i, at - i));
      next = at;
      const unsigned char b = input[at];
      if (b == kLess) goto stop;
      // at + 1 is at most the byte after the chunk, which is in the block.
      const std::int32_t width = (b == kCr && input[at + 1] == kLf) ? 2 : 1;
      // Whether a break goes through follows no pattern a branch predictor
      // could learn, so the bytes are always written and kept or not by
      // where the output goes on.
      const bool keep = counted > LineJoiner::kJoinThreshold;
      out[0] = b;
      out[1] = kLf;  // kept only for a pair; the next store overwrites it otherwise
      out += keep ? width : 0;
      counted = keep ? 0 : counted;
      next = at + width;
      if (next + kSize > length) goto stop;
      ByteChunk(input + next).store(out);
      stops &= next - i >= kSize ? 0U : bitRange(next - i, kSize);
    }
    if (next < i + kSize) {
      out += i + kSize - next;
      counted += i + kSize - next;
      if constexpr (kStrip) counted -= countBits(scan.less & bitRange(next - i, kSize));
      next = i + kSize;
    }
  }
stop:
  joinedLength = counted;
  return {next, static_cast<std::int32_t>(out - outStart)};
}

[[maybe_unused]] constexpr BodyKernels kBodyKernels = {
    copyPlain<Scan::Head>,
    copyPlain<Scan::Strip>,
    joinPlain<false>,
    joinPlain<true>,
};

}  // namespace
}  // namespace pagefilter
