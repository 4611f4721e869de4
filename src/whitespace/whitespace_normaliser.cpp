/*
 * Drops tabs, collapses runs of spaces, or both, as a page streams through in blocks. Each block
 * goes first to the chosen kernel, which handles only whole chunks, and whatever is left over goes
 * to the per-byte rule. Both paths read and update the one previous-was-space flag in that order,
 * so a run of spaces is treated the same wherever the chunk and block edges fall.
 */
#include "whitespace/whitespace_normaliser.h"

#include <cassert>

#include "core/bytes.h"

namespace pagefilter::detail {

WhitespaceNormaliser::WhitespaceNormaliser(WhitespaceMode mode, Implementation implementation)
    : dropTabs_(mode != WhitespaceMode::CollapseSpaces),
      collapseSpaces_(mode != WhitespaceMode::DropTabs),
      kernels_(&kernelsOf(implementation)) {
  assert(mode != WhitespaceMode::Skip);
  assert(whyUnavailable(implementation) == nullptr);
}

void WhitespaceNormaliser::transformBlock(const unsigned char* input, std::int32_t length,
                                          BlockOutput& output) {
  const WhitespaceScan scan =
      kernels_->whitespace(input, length, output.end(), dropTabs_, collapseSpaces_, previousWasSpace_);
  output.commit(scan.written);
  // Stored before the tail runs, because the tail picks up straight after the kernel's last chunk.
  previousWasSpace_ = scan.previousWasSpace;
  if (scan.consumed < length) {
    transformByBytes(input + scan.consumed, length - scan.consumed, output);
  }
}

void WhitespaceNormaliser::transformByBytes(const unsigned char* input, std::int32_t length,
                                            BlockOutput& output) {
  for (std::int32_t i = 0; i < length; ++i) {
    const unsigned char b = input[i];
    const bool isSpace = b == bytes::kSpace;
    const bool skip = (dropTabs_ && b == bytes::kTab) || (collapseSpaces_ && isSpace && previousWasSpace_);
    if (!skip) output.append(b);
    // Set from the input byte, not the output, so a dropped space still counts as a space: "a   b"
    // keeps only its first space.
    previousWasSpace_ = isSpace;
  }
}

}  // namespace pagefilter::detail
