// Collapses space runs and drops tabs: the whitespace stage's transformer.
#pragma once

#include <cstdint>

#include "core/block_transform.h"
#include "core/modes.h"
#include "simd/implementation.h"

namespace pagefilter::detail {

// Modes CollapseSpaces, DropTabs and CollapseSpacesDropTabs. Only space and
// tab are tested; every other byte passes in order, and no byte is added.
class WhitespaceNormaliser final : public BlockTransform {
 public:
  // `mode` is not Skip; `implementation` must be one that this processor can
  // run.
  explicit WhitespaceNormaliser(WhitespaceMode mode, Implementation implementation = bestImplementation());

  void transformBlock(const unsigned char* input, std::int32_t length,
                      BlockOutput& output) override;

 private:
  // The per-byte rule, for what the kernel leaves: the rest of a block that
  // is no whole chunk (all of it, for the reference).
  void transformByBytes(const unsigned char* input, std::int32_t length, BlockOutput& output);

  bool dropTabs_;
  bool collapseSpaces_;
  const Kernels* kernels_;
  // Whether the input byte before the current one was a space, removed or
  // not. It carries over every block boundary, so a space run is collapsed
  // wherever the boundaries fall.
  bool previousWasSpace_ = false;
};

}  // namespace pagefilter::detail
