#include "whitespace/safe_whitespace_normaliser.h"

#include <cassert>

#include "core/bytes.h"

namespace pagefilter::detail {

SafeWhitespaceNormaliser::SafeWhitespaceNormaliser(WhitespaceMode mode)
    : dropTabs_(mode != WhitespaceMode::CollapseSpaces), collapseSpaces_(mode != WhitespaceMode::DropTabs) {
  assert(mode != WhitespaceMode::Skip);
}

void SafeWhitespaceNormaliser::transformBlock(const unsigned char* input, std::int32_t length,
                                              BlockOutput& output) {
  for (std::int32_t i = 0; i < length; ++i) step(input[i], output);
}

// The end of the page: tabs at its very end stand before no word.
void SafeWhitespaceNormaliser::finish(BlockOutput&) { pendingSpace_ = false; }

void SafeWhitespaceNormaliser::step(unsigned char b, BlockOutput& output) {
  using namespace bytes;
  if (seen_ < 2) {
    if (seen_ == 1 && ((first_ == 0xFF && b == 0xFE) || (first_ == 0xFE && b == 0xFF))) passThrough_ = true;
    first_ = b;
    ++seen_;
  }
  if (passThrough_) {
    output.append(b);
    return;
  }
  markup_.step(b);
  const bool isSpace = b == kSpace;
  const bool isWhitespace = isSpace || b == kTab || b == kCr || b == kLf;
  const bool wasSpace = previousWasSpace_;
  const bool wasWhitespace = previousWasWhitespace_;
  previousWasSpace_ = isSpace;
  previousWasWhitespace_ = isWhitespace;
  if (markup_.changeable()) {
    if (dropTabs_ && b == kTab) {
      // The first tab of a run decides: after a word, the run may stand
      // between two words.
      if (!wasWhitespace) pendingSpace_ = true;
      return;
    }
    if (collapseSpaces_ && isSpace && wasSpace) return;
  }
  if (pendingSpace_) {
    if (!isWhitespace) output.append(kSpace);
    pendingSpace_ = false;
  }
  output.append(b);
}

}  // namespace pagefilter::detail
