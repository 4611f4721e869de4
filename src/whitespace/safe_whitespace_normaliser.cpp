#include "whitespace/safe_whitespace_normaliser.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "core/bytes.h"

namespace pagefilter::detail {

SafeWhitespaceNormaliser::SafeWhitespaceNormaliser(WhitespaceMode mode, Implementation implementation)
    : dropTabs_(mode != WhitespaceMode::CollapseSpaces),
      collapseSpaces_(mode != WhitespaceMode::DropTabs),
      kernels_(kernelsOf(implementation).markup) {
  assert(mode != WhitespaceMode::Skip);
  assert(whyUnavailable(implementation) == nullptr);
}

void SafeWhitespaceNormaliser::transformBlock(const unsigned char* input, std::int32_t length,
                                              BlockOutput& output) {
  std::int32_t i = 0;
  while (i < length) {
    if (passThrough_) {
      output.append(input + i, length - i);
      return;
    }
    // Whole chunks on masks, once the page's first two bytes are known and
    // no space is owed; the rest byte by byte.
    if (chunkReady() && length - i >= MarkupTokenizer::kChunk) {
      stepChunk(input + i, output);
      i += MarkupTokenizer::kChunk;
    } else {
      step(input[i++], output);
    }
  }
}

void SafeWhitespaceNormaliser::stepChunk(const unsigned char* chunk, BlockOutput& output) {
  MarkupMasks masks;
  kernels_->classify(chunk, masks);
  const MarkupWalk walk = markup_.walk(chunk, masks, false);
  unsigned char patched[MarkupTokenizer::kChunk];
  const ChunkBytes kept = decideChunk(chunk, masks, walk.changeable, MarkupTokenizer::kChunk, patched);
  output.commit(kernels_->pack(kept.from, kept.keep, output.end()));
}

ChunkBytes SafeWhitespaceNormaliser::decideChunk(const unsigned char* chunk, const MarkupMasks& masks,
                                                 std::uint64_t changeable, std::int32_t end,
                                                 unsigned char* patched) {
  const std::uint64_t taken = end == MarkupTokenizer::kChunk ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1U;
  changeable &= taken;
  const std::uint64_t whitespace = masks.space | masks.tab | masks.cr | masks.lf;
  std::uint64_t drop = 0;
  if (dropTabs_) drop |= changeable & masks.tab;
  if (collapseSpaces_) drop |= changeable & masks.space & ((masks.space << 1) | (previousWasSpace_ ? 1U : 0U));
  ChunkBytes kept{chunk, taken & ~drop};
  // A tab dropped right after a word owes a space to the next byte kept,
  // if that is a word too: the space takes the place of the tab before it.
  std::uint64_t glue =
      dropTabs_ ? changeable & masks.tab & ~((whitespace << 1) | (previousWasWhitespace_ ? 1U : 0U)) : 0;
  while (glue != 0) {
    const std::int32_t tab = std::countr_zero(glue);
    const std::uint64_t after = kept.keep & (~std::uint64_t{0} << tab);
    if (after == 0) {
      pendingSpace_ = true;  // settled by the next byte kept
      break;
    }
    const std::int32_t next = std::countr_zero(after);
    if (((whitespace >> next) & 1U) == 0) {
      if (kept.from == chunk) {
        std::copy_n(chunk, MarkupTokenizer::kChunk, patched);
        kept.from = patched;
      }
      patched[next - 1] = bytes::kSpace;
      kept.keep |= std::uint64_t{1} << (next - 1);
    }
    glue &= ~std::uint64_t{0} << next;
  }
  previousWasSpace_ = ((masks.space >> (end - 1)) & 1U) != 0;
  previousWasWhitespace_ = ((whitespace >> (end - 1)) & 1U) != 0;
  return kept;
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
