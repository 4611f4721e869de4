// The body filter stage of the rendering-safe profile.
#pragma once

#include <cstdint>

#include "body/body_start_detector.h"
#include "core/block_transform.h"
#include "core/markup.h"
#include "core/modes.h"
#include "simd/implementation.h"

namespace pagefilter::detail {

// The mode's rules after the body start, where they change nothing that a
// reader sees:
// - Ordinary comments are stripped (modes 4 and 6); conditional comments
//   ("<!--[if", "<!--<![endif]", "<!--!") are kept whole, and a "<!--" in a
//   verbatim element, a quoted value or inside a tag opens nothing. A
//   comment closes as the HTML tokenizer closes it ("-->", "--!>", and
//   "<!-->", "<!--->" at once).
// - Line breaks between tags, inside tags (outside quoted values) and in
//   comments are joined by the 300-byte rule (modes 5 and 6); a run of
//   dropped breaks between two bytes that are not whitespace becomes one
//   space, which counts toward the 300 bytes. Breaks elsewhere go through,
//   and as every break that goes through, start the count over.
// - Verbatim elements, quoted values and declarations pass unchanged.
// The head is copied as in the modes, but read for what it leaves open: a
// region open where the body starts stays as it is until it ends (a comment
// opened in the head is not stripped in part). Everything else as in the
// modes: bytes of a comment opener that fails ("<", "<!", "<!-") are not
// counted in mode 6; the output never depends on block boundaries. A page
// that begins with a UTF-16 byte order mark passes unchanged.
class SafeBodyFilter final : public BlockTransform {
 public:
  // The most bytes held back at a block's end: "<!--" and the longest
  // conditional prefix. With the space that a dropped break may leave, a
  // block's output exceeds its input by no more than kHeldBytes + 1.
  static constexpr std::int32_t kHeldBytes = 4 + kLongestConditionalPrefix;

  // `mode` is not Skip; `implementation` must be one that this processor
  // can run (the reference steps every byte).
  explicit SafeBodyFilter(BodyMode mode, Implementation implementation = bestImplementation());

  void transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) override;
  void finish(BlockOutput& output) override;

  // For a caller that runs the whitespace stage and this one over a chunk
  // at once. Whether the next chunk may go on masks.
  [[nodiscard]] bool chunkReady() const {
    return kernels_ != nullptr && inBody_ && !passThrough_ && heldLength_ == 0 && !keepComment_ &&
           !detector_.pendingLf();
  }
  // Whether the next chunk, in the head, may be copied whole (its markup
  // walked) when mayHoldBodyTag says no '<' of it may begin the body tag.
  [[nodiscard]] bool headChunkReady() const {
    return kernels_ != nullptr && !inBody_ && seen_ == 2 && !passThrough_ && detector_.state() == 0 &&
           !detector_.pendingLf();
  }
  // Whether a '<' of chunk[0 .. 64) (bits of `less`) may begin the body
  // tag.
  static bool mayHoldBodyTag(const unsigned char* chunk, std::uint64_t less);
  // What this stage keeps of a chunk whose bytes `in.keep` reached it (the
  // others, dropped by the stage before, are passed over), given the masks
  // of the chunk and the walk of its markup up to walk.end, made with
  // stopAtOpeners when comments are stripped. A copy with spaces owed put
  // in goes to `patched`, which may be in.from itself.
  ChunkBytes decideChunk(ChunkBytes in, const MarkupMasks& masks, const MarkupWalk& walk, unsigned char* patched);
  [[nodiscard]] MarkupTokenizer& markup() { return markup_; }
  [[nodiscard]] bool stripsComments() const { return strip_; }

 private:
  enum class CrFate : std::uint8_t { None, Kept, Dropped };

  void stepBody(unsigned char b, BlockOutput& output);
  // The same rule for chunk[0 .. 64) on masks, where nothing is held or
  // owed; returns how many bytes it took (it stops before a '<' that may
  // open a comment).
  std::int32_t stepChunk(const unsigned char* chunk, BlockOutput& output);
  void emit(unsigned char b, bool counted, BlockOutput& output);
  void emitBreak(unsigned char b, bool joinable, BlockOutput& output);
  void releaseHeld(bool counted, BlockOutput& output);

  bool strip_;
  bool join_;
  const MarkupKernels* kernels_;
  BodyStartDetector detector_;
  MarkupTokenizer markup_;
  std::int32_t seen_ = 0;
  unsigned char first_ = 0;
  bool passThrough_ = false;
  bool inBody_ = false;
  bool keepComment_ = false;  // a comment open where the body started
  unsigned char held_[kHeldBytes] = {};
  std::int32_t heldLength_ = 0;
  // The joiner: bytes counted since the last break that went out, the fate
  // of a CR whose LF may follow, whether the last byte out was whitespace,
  // and a space owed to dropped breaks after a word.
  std::int64_t joinedLength_ = 0;
  CrFate crFate_ = CrFate::None;
  bool lastOutWhitespace_ = true;
  bool pendingSpace_ = false;
};

}  // namespace pagefilter::detail
