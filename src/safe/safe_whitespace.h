// The whitespace stage of the rendering-safe profile.
#pragma once

#include <cstdint>

#include "core/markup_masks.h"
#include "core/modes.h"
#include "safe/chunk_bytes.h"
#include "safe/html_tokenizer.h"
#include "safe/page_guard.h"

namespace pagefilter::detail {

// The mode's rules where white space may change without changing what a
// reader sees (text, and tags outside their attribute values), and nothing
// elsewhere. A run of tabs that the mode drops becomes one space when the
// bytes on both sides of it are not white space (space, tab, CR, LF), so
// that no two words are glued.
class SafeWhitespace {
 public:
  // The bytes that one input byte gives: a space owed, and the byte.
  struct Emitted {
    unsigned char bytes[2];
    std::int32_t count = 0;
    void push(unsigned char b) { bytes[count++] = b; }
  };

  // `mode` is not Skip.
  explicit SafeWhitespace(WhitespaceMode mode);

  // The per-byte rule.
  Emitted step(unsigned char b);
  // The end of the page: a run of tabs dropped after a word at its very
  // end leaves its space, which no reader sees but is a node of the page.
  Emitted finish() {
    Emitted out;
    if (pendingSpace_) out.push(' ');
    pendingSpace_ = false;
    return out;
  }

  // Whether the next chunk may go on masks.
  [[nodiscard]] bool chunkReady() const { return guard_.readsChunks() && !pendingSpace_; }
  // What this stage keeps of chunk[0 .. end) (end >= 1), given its masks
  // and the bytes where white space may change, found by walking
  // tokenizer() over it; a copy with tabs turned into spaces goes to
  // `patched`.
  ChunkBytes decideChunk(const unsigned char* chunk, const MarkupMasks& masks, std::uint64_t changeable,
                         std::int32_t end, unsigned char* patched);
  [[nodiscard]] HtmlTokenizer& tokenizer() { return tokenizer_; }

 private:
  bool dropTabs_;
  bool collapseSpaces_;
  HtmlTokenizer tokenizer_;
  PageGuard guard_;
  bool previousWasSpace_ = false;      // the input byte before was a space
  bool previousWasWhitespace_ = true;  // ... was white space (or there was none)
  bool pendingSpace_ = false;          // dropped tabs after a word: a space if a word follows
};

}  // namespace pagefilter::detail
