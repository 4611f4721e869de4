// The whitespace stage of the rendering-safe profile.
#pragma once

#include <cstdint>

#include "core/block_transform.h"
#include "core/markup.h"
#include "core/modes.h"
#include "simd/implementation.h"

namespace pagefilter::detail {

// The mode's rules where whitespace may change without changing what a
// reader sees (between tags, inside tags outside quoted values, in ordinary
// comments), and nothing elsewhere (verbatim elements, quoted values,
// conditional comments, declarations). A run of tabs that the mode drops
// becomes one space when the bytes on both sides of it are not whitespace
// (space, tab, CR, LF), so that no two words are glued. A page that begins
// with a UTF-16 byte order mark passes unchanged: its spaces are not bytes
// of their own.
class SafeWhitespaceNormaliser final : public BlockTransform {
 public:
  // `mode` is not Skip; `implementation` must be one that this processor
  // can run (the reference steps every byte).
  explicit SafeWhitespaceNormaliser(WhitespaceMode mode, Implementation implementation = bestImplementation());

  void transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) override;
  void finish(BlockOutput& output) override;

  // For a caller that runs this stage and the next over a chunk at once.
  // Whether the next chunk may go on masks.
  [[nodiscard]] bool chunkReady() const {
    return kernels_ != nullptr && seen_ == 2 && !passThrough_ && !pendingSpace_;
  }
  // What this stage keeps of chunk[0 .. end) (end >= 1), given its masks
  // and the bytes where whitespace may change, found by walking markup()
  // over it; a copy with tabs turned into spaces goes to `patched`.
  ChunkBytes decideChunk(const unsigned char* chunk, const MarkupMasks& masks, std::uint64_t changeable,
                         std::int32_t end, unsigned char* patched);
  [[nodiscard]] MarkupTokenizer& markup() { return markup_; }
  [[nodiscard]] bool dropsTabs() const { return dropTabs_; }

 private:
  void step(unsigned char b, BlockOutput& output);
  // The same rule for a whole chunk, on masks.
  void stepChunk(const unsigned char* chunk, BlockOutput& output);

  bool dropTabs_;
  bool collapseSpaces_;
  const MarkupKernels* kernels_;
  MarkupTokenizer markup_;
  std::int32_t seen_ = 0;         // bytes of the page so far, up to two
  unsigned char first_ = 0;       // its first byte
  bool passThrough_ = false;      // a UTF-16 page
  bool previousWasSpace_ = false;       // the input byte before was a space
  bool previousWasWhitespace_ = true;   // ... was whitespace (or there was none)
  bool pendingSpace_ = false;     // dropped tabs after a word: a space if a word follows
};

}  // namespace pagefilter::detail
