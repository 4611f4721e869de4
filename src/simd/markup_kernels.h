// The kernels of the rendering-safe profile: they find the bytes that steer
// the HTML tokenizer in a chunk, and write out the bytes of a chunk that a
// stage keeps. The tokenizer's walk between them is plain C++ (safe/).
#pragma once

#include <cstdint>

#include "core/markup_masks.h"
#include "simd/implementation.h"

namespace pagefilter::detail {

struct MarkupKernelTable {
  // Fills `masks` from chunk[0 .. 64).
  void (*classify)(const unsigned char* chunk, MarkupMasks& masks);
  // Writes the bytes of chunk[0 .. 64) whose bit in `keep` is set to `out`,
  // in order, and returns how many; `out` has room for 64 bytes more than
  // that.
  std::int32_t (*pack)(const unsigned char* chunk, std::uint64_t keep, unsigned char* out);
};

// Defined only where the build targets that instruction set.
namespace scalar { extern const MarkupKernelTable kMarkupKernels; }
namespace sse2 { extern const MarkupKernelTable kMarkupKernels; }
namespace avx2 { extern const MarkupKernelTable kMarkupKernels; }
namespace neon { extern const MarkupKernelTable kMarkupKernels; }

// The kernels of `implementation`, which must be available; nullptr for the
// reference, whose stages step every byte.
[[nodiscard]] const MarkupKernelTable* markupKernelTable(Implementation implementation);

}  // namespace pagefilter::detail
