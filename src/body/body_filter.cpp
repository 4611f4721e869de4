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

// Looks at input[0 .. kSize] (one byte past the chunk).
template <Scan kScan>
ChunkScan scanChunk(const ByteChunk& chunk, unsigned char after) {
  using namespace bytes;
  if constexpr (kScan == Scan::Join) {
    return {chunk.equal(kCr) | chunk.equal(kLf), 0};
  } else {
    const std::uint64_t less = chunk.equal(kLess);
    std::uint64_t continues = shiftedIn(less, after == kLess);
    if constexpr (kScan == Scan::Head) {
      const std::uint64_t b = chunk.equal('B') | chunk.equal('b');
      continues |= shiftedIn(b, (after | 0x20) == 'b');
      return {less & continues, less};
    } else {
      continues |= shiftedIn(chunk.equal(kBang), after == kBang);
      if constexpr (kScan == Scan::Strip) {
        return {less & continues, less};
      } else {
        const std::uint64_t breaks = chunk.equal(kCr) | chunk.equal(kLf);
        continues |= shiftedIn(breaks, after == kCr || after == kLf);
        return {(less & continues) | breaks, less};
      }
    }
  }
}

struct PlainRun {
  std::int32_t end;        // where the scan stopped
  std::int32_t givenBack;  // '<' bytes in the run, which the joiner does not count
};

// Copies input[position ..] to `out` while whole chunks (and the byte after
// each) are available, up to the first byte that needs the per-byte rule.
// Each chunk is stored whole before it is looked at; `out` has room for that.
template <Scan kScan>
PlainRun copyPlain(const unsigned char* input, std::int32_t length, std::int32_t position,
                   unsigned char* out) {
  std::int32_t i = position;
  std::int32_t givenBack = 0;
  for (; i + ByteChunk::kSize < length; i += ByteChunk::kSize) {
    const ByteChunk chunk(input + i);
    chunk.store(out + (i - position));
    const ChunkScan scan = scanChunk<kScan>(chunk, input[i + ByteChunk::kSize]);
    if (scan.stops != 0) {
      const std::int32_t stop = lowestBit(scan.stops);
      if constexpr (kScan == Scan::StripJoin) {
        givenBack += countBits(scan.less & ((std::uint64_t{1} << stop) - 1U));
      }
      return {i + stop, givenBack};
    }
    if constexpr (kScan == Scan::StripJoin) givenBack += countBits(scan.less);
  }
  return {i, givenBack};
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
      const PlainRun run = copyPlain<Scan::Head>(input, length, position, output.end());
      output.commit(run.end - position);
      position = run.end;
      if (position == length) break;
    }
    position += detector_.feed(input, length, position, output);
  }
  return position;
}

template <bool kStrip, bool kJoin>
void BodyFilter::scanBody(const unsigned char* input, std::int32_t length, std::int32_t position,
                          BlockOutput& output) {
  constexpr Scan kScan = kStrip ? (kJoin ? Scan::StripJoin : Scan::Strip) : Scan::Join;
  while (position < length) {
    if (kStrip && stripper_.inComment()) {
      // Inside a comment only a hyphen can change anything.
      const void* hyphen = std::memchr(input + position, bytes::kHyphen,
                                       static_cast<std::size_t>(length - position));
      if (hyphen == nullptr) return;
      position = static_cast<std::int32_t>(static_cast<const unsigned char*>(hyphen) - input);
    } else if (!kStrip || stripper_.idle()) {
      const PlainRun run = copyPlain<kScan>(input, length, position, output.end());
      output.commit(run.end - position);
      if (kJoin) joiner_.addText(run.end - position - run.givenBack);
      position = run.end;
      if (position == length) return;
    }
    position += stepByte(input, length, position, output);
  }
}

}  // namespace pagefilter
