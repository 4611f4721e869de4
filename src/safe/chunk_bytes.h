// What a stage of the rendering-safe profile keeps of a 64-byte chunk.
#pragma once

#include <cstdint>

namespace pagefilter::detail {

// The bytes of from[0 .. 64) whose bit in `keep` is set, after `prefix`:
// `from` is the chunk, or a copy of it with some bytes changed.
struct ChunkBytes {
  const unsigned char* from;
  std::uint64_t keep;
  unsigned char prefix[2] = {};
  std::int32_t prefixLength = 0;
};

}  // namespace pagefilter::detail
