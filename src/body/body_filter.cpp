#include "body/body_filter.h"

#include <cassert>
#include <cstring>

#include "pass/byte_chunk.h"

#include "run/stage_contract.h"

namespace pagefilter {

BodyFilter::BodyFilter(std::int32_t mode, ScanPath path) : mode_(mode), path_(path) {
  assert(mode == StripComments || mode == JoinLines || mode == StripCommentsJoinLines);
}

void BodyFilter::transformBlock(const unsigned char* input, std::int32_t length,
                                BlockOutput& output) {
  std::int32_t position = 0;
  // The LF of a CR LF pair that a block boundary split after the tag's line
  // belongs to the head: it never reaches the mode's filters.
  if (detector_.takePendingLf() && input[0] == bytes::kLf) {
    output.append(bytes::kLf);
    position = 1;
  }
  joiner_.startBlock(input[0]);

  if (path_ == ScanPath::Reference) {
    while (position < length) position += stepByte(input, length, position, output);
  } else {
    transformScanning(input, length, position, output);
  }
}

void BodyFilter::finish(BlockOutput& output) {
  // A partial opener held at the end of the input is text, not a comment.
  // It goes straight to the output, as a failed opener's bytes always do.
  if (mode_ != JoinLines) stripper_.finish(output);
}

// The per-byte rule, the reference for the scanning path.
std::int32_t BodyFilter::stepByte(const unsigned char* input, std::int32_t length,
                                  std::int32_t position, BlockOutput& output) {
  if (!detector_.inBody()) return detector_.feed(input, length, position, output);
  const unsigned char b = input[position];
  switch (mode_) {
    case StripComments:
      if (stripper_.step(b, output)) output.append(b);
      return 1;
    case JoinLines:
      return joiner_.feed(input, length, position, output);
    default:  // StripCommentsJoinLines
      // An LF that the joiner takes with its CR does not step the stripper:
      // the CR left it idle, and an LF would too.
      return stripper_.step(b, output) ? joiner_.feed(input, length, position, output) : 1;
  }
}

namespace {

// The scanning path copies ordinary bytes in bulk and hands only the bytes
// that can change a state machine to the per-byte rule. A '<' rarely can:
// when the byte after it breaks the pattern (anything but '!' for a comment
// opener, anything but B or b for the body tag), the '<' and that byte leave
// the machines as they were and pass unchanged. So a chunk is looked at
// together with the chunk one byte further on, and only a '<' followed by a
// byte that continues a pattern, or by another '<' (which the rule would not
// look at again), stops the scan. In the combined mode a given-back '<' is
// not counted by the joiner, and a '<' before a line break stops the scan so
// that the break is decided by the rule.
enum class Scan { Head, Strip, Join, StripJoin };

struct ChunkScan {
  std::uint64_t stops;  // bytes that need the per-byte rule
  std::uint64_t less;   // every '<' (given back past the joiner in StripJoin)
};

// Masks of the bytes one position further on: bit i tells about byte i + 1,
// the last bit about `after`, the byte past the chunk.
inline std::uint64_t shiftedIn(std::uint64_t mask, bool after) {
  return (mask >> 1) | (std::uint64_t{after} << (ByteChunk::kSize - 1));
}

// Bits from .. to-1 (0 <= from <= to <= 64).
inline std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
  const std::uint64_t below = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1U;
  return below & (~std::uint64_t{0} << from);
}

// Looks at input[0 .. kSize] (one byte past the chunk).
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

// Modes and places without a joiner: copies input[position ..] to `out`
// while whole chunks (and the byte after each) are available, up to the
// first byte that needs the per-byte rule. Each chunk is stored whole before
// it is looked at; `out` has room for that. Returns where it stopped.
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

}  // namespace

void BodyFilter::transformScanning(const unsigned char* input, std::int32_t length,
                                   std::int32_t position, BlockOutput& output) {
  if (!detector_.inBody()) position = scanHead(input, length, position, output);
  if (position >= length) return;
  switch (mode_) {
    case StripComments:
      scanBody<true, false>(input, length, position, output);
      break;
    case JoinLines:
      scanBody<false, true>(input, length, position, output);
      break;
    default:
      scanBody<true, true>(input, length, position, output);
      break;
  }
}

// Up to the body start, or the end of the block.
std::int32_t BodyFilter::scanHead(const unsigned char* input, std::int32_t length,
                                  std::int32_t position, BlockOutput& output) {
  while (position < length && !detector_.inBody()) {
    if (detector_.state() == 0) {
      const std::int32_t end = copyPlain<Scan::Head>(input, length, position, output.end());
      output.commit(end - position);
      position = end;
      if (position == length) break;
    }
    position += detector_.feed(input, length, position, output);
  }
  return position;
}

// Modes JoinLines and StripCommentsJoinLines, with the stripper idle: the
// plain bytes are copied as in copyPlain, and line breaks are decided right
// here, as LineJoiner::feed decides them. After a break the rest of the chunk
// is placed again, one unaligned copy further on, so the loop never has to
// look at a chunk twice. Returns where it stopped: the end of the whole
// chunks, or a byte that needs the rule (a '<' that may open a comment, a CR
// that ends the block).
template <bool kStrip>
std::int32_t BodyFilter::joinPlain(const unsigned char* input, std::int32_t length,
                                   std::int32_t position, BlockOutput& output) {
  using namespace bytes;
  constexpr Scan kScan = kStrip ? Scan::StripJoin : Scan::Join;
  constexpr std::int32_t kSize = ByteChunk::kSize;
  unsigned char* const outStart = output.end();
  unsigned char* out = outStart;
  std::int64_t text = 0;     // counted bytes appended since the last break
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
      text += at - next;
      if constexpr (kStrip) text -= countBits(scan.less & bitRange(next - i, at - i));
      next = at;
      const unsigned char b = input[at];
      if (b == kLess) goto stop;
      // at + 1 is at most the byte after the chunk, which is in the block.
      const std::int32_t width = (b == kCr && input[at + 1] == kLf) ? 2 : 1;
      joiner_.addText(text);
      text = 0;
      if (joiner_.decideBreak()) {
        out[0] = b;
        out[1] = kLf;  // kept only for a pair
        out += width;
      }
      next = at + width;
      if (next + kSize > length) goto stop;
      ByteChunk(input + next).store(out);
      stops &= next - i >= kSize ? 0U : bitRange(next - i, kSize);
    }
    if (next < i + kSize) {
      out += i + kSize - next;
      text += i + kSize - next;
      if constexpr (kStrip) text -= countBits(scan.less & bitRange(next - i, kSize));
      next = i + kSize;
    }
  }
stop:
  output.commit(static_cast<std::int32_t>(out - outStart));
  joiner_.addText(text);
  return next;
}

template <bool kStrip, bool kJoin>
void BodyFilter::scanBody(const unsigned char* input, std::int32_t length, std::int32_t position,
                          BlockOutput& output) {
  constexpr Scan kScan = kStrip ? (kJoin ? Scan::StripJoin : Scan::Strip) : Scan::Join;
  // An LF that finishes a break split from the previous block takes the rule.
  if (kJoin && joiner_.hasSplitBreak()) position += stepByte(input, length, position, output);
  while (position < length) {
    if (kStrip && stripper_.inComment()) {
      // Inside a comment only a hyphen can change anything.
      const void* hyphen = std::memchr(input + position, bytes::kHyphen,
                                       static_cast<std::size_t>(length - position));
      if (hyphen == nullptr) return;
      position = static_cast<std::int32_t>(static_cast<const unsigned char*>(hyphen) - input);
    } else if (!kStrip || stripper_.idle()) {
      if constexpr (kJoin) {
        position = joinPlain<kStrip>(input, length, position, output);
      } else {
        const std::int32_t end = copyPlain<kScan>(input, length, position, output.end());
        output.commit(end - position);
        position = end;
      }
      if (position == length) return;
    }
    position += stepByte(input, length, position, output);
  }
}

}  // namespace pagefilter
