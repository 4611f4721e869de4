#include "safe/safe_whitespace.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "core/bytes.h"

namespace pagefilter::detail {

SafeWhitespace::SafeWhitespace(WhitespaceMode mode)
    : dropTabs_(mode != WhitespaceMode::CollapseSpaces), collapseSpaces_(mode != WhitespaceMode::DropTabs) {
  assert(mode != WhitespaceMode::Skip);
}

SafeWhitespace::Emitted SafeWhitespace::step(unsigned char b) {
  using namespace bytes;
  Emitted out;
  const bool isSpace = b == kSpace;
  const bool isWhitespace = isSpace || b == kTab || b == kCr || b == kLf;
  if (guard_.passesFrom(b)) {
    if (pendingSpace_ && !isWhitespace) out.push(kSpace);
    pendingSpace_ = false;
    out.push(b);
    return out;
  }
  // The space owed for dropped tabs goes out in data before this byte: for
  // the body stage, which reads this stage's output, no CR is right before
  // it (a '<' there opens no comment that stays for a CR's sake).
  if (pendingSpace_ && !isWhitespace && tokenizer_.state() == HtmlTokenizer::State::Data) {
    tokenizer_.setDataAfterCr(false);
  }
  const bool afterCr = tokenizer_.dataAfterCr();
  const ByteClass kind = tokenizer_.step(b);
  const bool wasSpace = previousWasSpace_;
  const bool wasWhitespace = previousWasWhitespace_;
  previousWasSpace_ = isSpace;
  previousWasWhitespace_ = isWhitespace;
  if (kind == ByteClass::Text || kind == ByteClass::Tag) {
    if (dropTabs_ && b == kTab) {
      // The first tab of a run decides: after a word, the run may stand
      // between two words.
      if (!wasWhitespace) pendingSpace_ = true;
      // For the body stage, which reads this stage's output, what follows a
      // CR before the tab follows the CR.
      if (kind == ByteClass::Text) tokenizer_.setDataAfterCr(afterCr);
      return out;
    }
    if (collapseSpaces_ && isSpace && wasSpace) return out;
  }
  if (pendingSpace_) {
    if (!isWhitespace) out.push(kSpace);
    pendingSpace_ = false;
  }
  out.push(b);
  return out;
}

ChunkBytes SafeWhitespace::decideChunk(const unsigned char* chunk, const MarkupMasks& masks,
                                       std::uint64_t changeable, std::int32_t end, unsigned char* patched) {
  const std::uint64_t taken = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1U;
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
        std::copy_n(chunk, 64, patched);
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

}  // namespace pagefilter::detail
