// The body filter stage of the rendering-safe profile.
#pragma once

#include <cstdint>

#include "body/body_start_detector.h"
#include "core/block_output.h"
#include "core/break_rule.h"
#include "core/markup_masks.h"
#include "core/modes.h"
#include "safe/chunk_bytes.h"
#include "safe/html_tokenizer.h"
#include "safe/page_guard.h"

namespace pagefilter::detail {

// The mode's rules after the body start, where they change nothing that a
// reader sees:
// - Ordinary comments are stripped (modes 4 and 6); the comments that the
//   tokenizer keeps stay whole.
// - Line breaks in text and inside tags are joined by the 300-byte rule
//   (modes 5 and 6). A run of dropped breaks between two bytes that are not
//   white space becomes one space, which counts toward the 300 bytes. Where
//   a space would render differently from the break, the break stays: in
//   text after a character that may be a wide one or a zero-width space (one
//   of the last three bytes of text is not ASCII, so a character of any
//   encoding) or a ';' that may end a reference to one, and before a byte
//   that is not ASCII, an '&' that may begin such a reference, or a tag of
//   an element that does not end the line (a zero-width space may follow
//   it). Such a break goes out as it stood, in place of the space, and
//   starts the count over; so does one dropped at the very end.
// - Everything the tokenizer keeps passes unchanged.
// The head is copied as it is, and read for what it leaves open: a comment
// open where the body starts goes out whole. Everything else as in the
// modes: the bytes of a comment opener that fails ("<", "<!", "<!-") are
// not counted in mode 6; the output never depends on block boundaries.
class SafeBody {
 public:
  // The most bytes held back: "<!--" and a conditional comment's longest
  // prefix ("<![endif]"), or "</" and a tag name as long as the longest
  // of an element that ends the line, and the byte after it.
  static constexpr std::int32_t kHeldBytes = 13;

  // `mode` is not Skip.
  explicit SafeBody(BodyMode mode);

  // The per-byte rule. At most kHeldBytes + 2 bytes more than it was given
  // go out in one call.
  void step(unsigned char b, BlockOutput& output);
  void finish(BlockOutput& output);

  // Whether the next chunk, in the body, may go on masks.
  [[nodiscard]] bool chunkReady() const {
    return inBody_ && guard_.readsChunks() && heldLength_ == 0 && !keepComment_ && !pendingLf_;
  }
  // Whether the next chunk, in the head, may be copied whole (its markup
  // walked) when mayHoldBodyTag says no '<' of it may begin the body tag.
  [[nodiscard]] bool headChunkReady() const {
    return !inBody_ && guard_.readsChunks() && detector_.state() == 0 && !detector_.pendingLf();
  }
  // Whether a '<' of chunk[0 .. 64) (bits of `less`) may begin the body tag.
  static bool mayHoldBodyTag(const unsigned char* chunk, std::uint64_t less);
  // What this stage keeps of a chunk whose bytes in.keep reached it (the
  // others, dropped by the stage before, are passed over), given the masks
  // of the chunk and the classes of its bytes up to classes.end, walked
  // with stopAtOpeners when comments are stripped. kAhead bytes of the
  // input from the chunk's start must be readable, to see the name of a
  // tag that begins near the chunk's end. A copy with the bytes it
  // puts in goes to `patched`, which may be in.from itself.
  static constexpr std::int32_t kAhead = 64 + 2 + 10 + 1;
  ChunkBytes decideChunk(ChunkBytes in, const MarkupMasks& masks, const ChunkClasses& classes,
                         const unsigned char* chunk, unsigned char* patched);
  [[nodiscard]] HtmlTokenizer& tokenizer() { return tokenizer_; }
  [[nodiscard]] bool stripsComments() const { return strip_; }

 private:
  enum class CrFate : std::uint8_t { None, Kept, Dropped };

  struct Joiner {
    // Bytes counted since the last break that went out.
    JoinCounter joined;
    // The fate of a CR whose LF may follow.
    CrFate crFate = CrFate::None;
    // Whether the last byte out (or held) was white space.
    bool lastOutWhitespace = true;
    // The last three bytes of text that went out, white space aside, the
    // latest in the high byte of the three (0: none). A break after a
    // character that may be a wide one or a reference stays.
    std::uint32_t lastText = 0;
    // Dropped breaks after a byte that is not white space: a space, if one
    // is needed and no white space went out since.
    bool pendingSpace = false;
    // The last break dropped in text, while no byte but white space
    // followed: put back if the byte after the run needs it.
    unsigned char dropped[2] = {};
    std::int32_t droppedLength = 0;
    // The last two spaces or tabs after such a break, held: a break put
    // back takes their place (as many as it has bytes).
    unsigned char held[2] = {};
    std::int32_t heldCount = 0;
  };

  // decideChunk for a chunk with a break in it that may be dropped: on
  // masks where no run of dropped breaks is open at its start, none is at
  // its end, and no break goes back in place of held spaces (false if not,
  // and nothing changed); else by a walk from break to break, whatever the
  // chunk, kept apart from the paths the most chunks take.
  [[gnu::always_inline]] bool decideOnMasks(std::uint64_t present, const MarkupMasks& masks,
                                            const ChunkClasses& classes, const unsigned char* chunk,
                                            unsigned char* patched, ChunkBytes& result);
  [[gnu::noinline]] ChunkBytes walkChunk(ChunkBytes in, const MarkupMasks& masks, const ChunkClasses& classes,
                                         const unsigned char* chunk, unsigned char* patched);
  // Whether the break dropped before the word at `at` goes back.
  static bool breakGoesBack(const MarkupMasks& masks, const ChunkClasses& classes, const unsigned char* chunk,
                            const unsigned char* from, std::int32_t at);
  void stepHead(unsigned char b, BlockOutput& output);
  void stepBody(unsigned char b, BlockOutput& output);
  // One byte of the body as it goes out (or not), with its class.
  void route(unsigned char b, ByteClass kind, BlockOutput& output);
  void emitBreak(unsigned char b, bool joinable, bool text, BlockOutput& output);
  void emitWhitespace(unsigned char b, BlockOutput& output);
  void emitWord(unsigned char b, ByteClass kind, bool counted, BlockOutput& output);
  // Settles what a run of dropped breaks leaves, before the byte after it
  // goes out: the break put back where `breakBack` and one was dropped in
  // text, else the space held or owed.
  void settle(bool breakBack, BlockOutput& output);
  void hold(unsigned char b, bool prefix);
  // The bytes held after a '<' go out, after settle(breakBack); all
  // counted where `keptComment`.
  void release(bool breakBack, bool keptComment, BlockOutput& output);
  // The page stops being read here: what is held or owed goes out as it
  // stands, a comment being removed is opened again.
  void stopReading(BlockOutput& output);

  bool strip_;
  bool join_;
  PageGuard guard_;
  BodyStartDetector detector_;
  HtmlTokenizer tokenizer_;
  bool inBody_ = false;
  bool pendingLf_ = false;    // the LF of the CR LF that ends the body tag's line belongs to the head
  bool keepComment_ = false;  // a comment open where the body started
  unsigned char held_[kHeldBytes] = {};
  std::uint16_t heldPrefix_ = 0;  // which held bytes belong to a comment opener
  std::int32_t heldLength_ = 0;
  Joiner joiner_;
};

}  // namespace pagefilter::detail
