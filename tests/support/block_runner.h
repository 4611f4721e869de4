// Drives a transformer over bytes in memory exactly as BlockPass does, with
// block boundaries where the caller says. Free of any test framework, so the
// fuzz targets use it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_transform.h"

namespace pagefilter::test {

using detail::BlockTransform;

// Where each block's output goes: one area of a block's full capacity for
// every block (cheap), or an area of exactly the block's room, length +
// margin and the kernels' slack, allocated for it, so that a sanitizer sees
// any write past that room.
enum class OutputAreas { Shared, Exact };

struct BlockRun {
  std::string output;
  // Where a block's output outgrew its input by more than the margin (or
  // finish wrote more than the margin): the offset of that block, or npos.
  std::size_t overflowAt = std::string::npos;
};

// Cuts `input` at each of `cuts` (ascending offsets; others are ignored) and
// at every kBlockSize within the pieces, hands each block over in an area of
// exactly its size (so that a sanitizer sees any read past it), then calls
// finish once.
BlockRun runInBlocks(BlockTransform& transform, std::string_view input,
                     const std::vector<std::size_t>& cuts = {}, std::size_t margin = 3,
                     OutputAreas areas = OutputAreas::Shared);

}  // namespace pagefilter::test
