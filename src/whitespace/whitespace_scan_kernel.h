// The body of the whitespace kernel, compiled once per instruction set (see
// byte_chunk.h for why it has internal linkage).
#pragma once

#include <array>
#include <cstring>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include "pass/byte_chunk.h"
#include "whitespace/whitespace_scan.h"

namespace pagefilter {
namespace {  // NOLINT(google-build-namespaces)

#if defined(__SSSE3__)
// For each 8-bit mask of bytes to keep, the byte shuffle that moves those
// bytes of an 8-byte group to its front, in order.
constexpr std::array<std::array<unsigned char, 8>, 256> kPackShuffles = [] {
  std::array<std::array<unsigned char, 8>, 256> shuffles{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    unsigned char to = 0;
    for (unsigned char from = 0; from < 8; ++from) {
      if ((keep >> from) & 1U) shuffles[keep][to++] = from;
    }
    for (; to < 8; ++to) shuffles[keep][to] = 0x80;  // zero: never kept
  }
  return shuffles;
}();

// Writes the bytes of from[0 .. 16) whose bit in `keep` is set to `out`, in
// order (storing 16 bytes); returns how many.
std::int32_t packQuarter(const unsigned char* from, std::uint32_t keep, unsigned char* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  std::int32_t written = 0;
  for (int half = 0; half < 2; ++half) {
    const std::uint32_t halfKeep = (keep >> (8 * half)) & 0xFFU;
    __m128i shuffle;
    std::memcpy(&shuffle, kPackShuffles[halfKeep].data(), 8);
    shuffle = _mm_add_epi8(_mm_unpacklo_epi64(shuffle, shuffle), _mm_set1_epi8(static_cast<char>(8 * half)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(bytes, shuffle));
    written += countBits(halfKeep);
  }
  return written;
}
#endif

// The bytes to drop are the tabs (when dropped) and the spaces that follow a
// space. A chunk with none is stored whole. Drops come in clusters
// (indentation, a tab between words), so in a chunk with some, only the
// 16-byte quarters that hold one are compacted, without a branch per byte.
[[maybe_unused]] WhitespaceScan scanWhitespace(const unsigned char* input, std::int32_t length,
                                               unsigned char* out, bool dropTabs,
                                               bool collapseSpaces, bool previousWasSpace) {
  unsigned char* const outStart = out;
  std::uint64_t previousSpace = previousWasSpace ? 1U : 0U;
  std::int32_t i = 0;
  for (; i + ByteChunk::kSize <= length; i += ByteChunk::kSize) {
    const ByteChunk chunk(input + i);
    const std::uint64_t spaces = chunk.equal(0x20);
    std::uint64_t drop = dropTabs ? chunk.equal(0x09) : 0U;
    if (collapseSpaces) drop |= spaces & ((spaces << 1) | previousSpace);
    previousSpace = spaces >> (ByteChunk::kSize - 1);
    if (drop == 0) {
      chunk.store(out);
      out += ByteChunk::kSize;
      continue;
    }
    for (std::int32_t quarter = 0; quarter < ByteChunk::kSize; quarter += 16) {
      const unsigned char* from = input + i + quarter;
      const std::uint64_t quarterDrop = (drop >> quarter) & 0xFFFFU;
      if (quarterDrop == 0) {
        std::memcpy(out, from, 16);
        out += 16;
        continue;
      }
#if defined(__SSSE3__)
      out += packQuarter(from, static_cast<std::uint32_t>(~quarterDrop & 0xFFFFU), out);
#else
      for (std::int32_t k = 0; k < 16; ++k) {
        *out = from[k];
        out += ((quarterDrop >> k) & 1U) ^ 1U;
      }
#endif
    }
  }
  return {i, static_cast<std::int32_t>(out - outStart), previousSpace != 0};
}

}  // namespace
}  // namespace pagefilter
