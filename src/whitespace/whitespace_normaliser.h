// Collapses space runs and drops tabs: the whitespace stage's transformer.
#pragma once

#include <cstdint>

#include "pass/block_transform.h"
#include "simd/implementation.h"

namespace pagefilter {

// Modes CollapseSpaces, DropTabs and CollapseSpacesDropTabs. Only space and
// tab are tested; every other byte passes in order, and no byte is added.
class WhitespaceNormaliser final : public BlockTransform {
 public:
  // `implementation` must be one that this processor can run.
  explicit WhitespaceNormaliser(std::int32_t mode, Implementation implementation = bestImplementation());

  void transformBlock(const unsigned char* input, std::int32_t length,
                      BlockOutput& output) override;

 private:
  void transformReference(const unsigned char* input, std::int32_t length, BlockOutput& output);
  void transformScanning(const unsigned char* input, std::int32_t length, BlockOutput& output);

  std::int32_t mode_;
  const KernelTable* kernels_;  // nullptr: the per-byte rule alone
  // Whether the input byte before the current one was a space, removed or
  // not. It carries over every block boundary, so a space run is collapsed
  // wherever the boundaries fall.
  bool previousWasSpace_ = false;
};

}  // namespace pagefilter
