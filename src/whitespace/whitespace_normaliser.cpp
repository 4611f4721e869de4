#include "whitespace/whitespace_normaliser.h"

#include <cassert>
#include <cstring>

#include "pass/byte_chunk.h"

#include "run/stage_contract.h"

namespace pagefilter {
namespace {
constexpr unsigned char kSpace = 0x20;
constexpr unsigned char kTab = 0x09;
}  // namespace

WhitespaceNormaliser::WhitespaceNormaliser(std::int32_t mode, ScanPath path)
    : mode_(mode), path_(path) {
  assert(mode == CollapseSpaces || mode == DropTabs || mode == CollapseSpacesDropTabs);
}

void WhitespaceNormaliser::transformBlock(const unsigned char* input, std::int32_t length,
                                          BlockOutput& output) {
  if (path_ == ScanPath::Reference) {
    transformReference(input, length, output);
  } else {
    transformScanning(input, length, output);
  }
}

void WhitespaceNormaliser::transformReference(const unsigned char* input, std::int32_t length,
                                              BlockOutput& output) {
  const bool dropTabs = mode_ != CollapseSpaces;
  const bool collapseSpaces = mode_ != DropTabs;
  for (std::int32_t i = 0; i < length; ++i) {
    const unsigned char b = input[i];
    const bool isSpace = b == kSpace;
    const bool skip = (dropTabs && b == kTab) || (collapseSpaces && isSpace && previousWasSpace_);
    if (!skip) output.append(b);
    previousWasSpace_ = isSpace;
  }
}

// A chunk at a time: the bytes to drop are the tabs (when dropped) and the
// spaces that follow a space. A chunk with none is stored whole; one with
// some is compacted without a branch per byte. The bytes short of a whole
// chunk at the end of the block take the per-byte rule.
void WhitespaceNormaliser::transformScanning(const unsigned char* input, std::int32_t length,
                                             BlockOutput& output) {
  const bool dropTabs = mode_ != CollapseSpaces;
  const bool collapseSpaces = mode_ != DropTabs;
  unsigned char* out = output.end();
  const unsigned char* const outStart = out;
  std::uint64_t previousSpace = previousWasSpace_ ? 1U : 0U;
  std::int32_t i = 0;
  for (; i + ByteChunk::kSize <= length; i += ByteChunk::kSize) {
    const ByteChunk chunk(input + i);
    const std::uint64_t spaces = chunk.equal(kSpace);
    std::uint64_t drop = dropTabs ? chunk.equal(kTab) : 0U;
    if (collapseSpaces) drop |= spaces & ((spaces << 1) | previousSpace);
    previousSpace = spaces >> (ByteChunk::kSize - 1);
    if (drop == 0) {
      chunk.store(out);
      out += ByteChunk::kSize;
      continue;
    }
    // Drops come in clusters (indentation, a tab between words): only the
    // quarters that hold one are compacted, the others move in one piece.
    for (std::int32_t quarter = 0; quarter < ByteChunk::kSize; quarter += 16) {
      const unsigned char* from = input + i + quarter;
      const std::uint64_t quarterDrop = (drop >> quarter) & 0xFFFFU;
      if (quarterDrop == 0) {
        std::memcpy(out, from, 16);
        out += 16;
        continue;
      }
      for (std::int32_t k = 0; k < 16; ++k) {
        *out = from[k];
        out += ((quarterDrop >> k) & 1U) ^ 1U;
      }
    }
  }
  output.commit(static_cast<std::int32_t>(out - outStart));
  previousWasSpace_ = previousSpace != 0;
  if (i < length) transformReference(input + i, length - i, output);
}

}  // namespace pagefilter
