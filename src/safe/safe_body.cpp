#include "safe/safe_body.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "core/ascii.h"
#include "core/body_tag.h"
#include "core/bytes.h"
#include "safe/chunk_bits.h"
#include "safe/element_names.h"

namespace pagefilter::detail {

namespace {

using State = HtmlTokenizer::State;

// A byte of text before which a dropped break stays: the first byte of a
// character that is not ASCII in any encoding (a wide one, between two of
// which a break renders as nothing in some browsers, or U+200B, beside which
// it does in all), or the '&' that may begin a reference to one.
constexpr bool beginsSpecial(unsigned char b) { return b >= 0x80 || b == '&'; }
// The last three bytes of text that went out (white space aside), the
// latest in the high byte of the three, 0 for none: a break after them
// stays where one of them is not ASCII (a character that is not ASCII has
// one of its last three bytes above 0x7F in every encoding a browser reads:
// Shift_JIS, GBK and Big5 end some with an ASCII byte, GB18030 some with
// two), or where the latest is a ';' that may end a reference to such a
// character.
constexpr bool staysAfter(std::uint32_t lastText) { return (lastText & 0x808080U) != 0 || (lastText >> 16) == ';'; }
constexpr std::uint32_t lastTextAfter(std::uint32_t lastText, unsigned char b) {
  return (lastText >> 8) | (std::uint32_t{b} << 16);
}

// Of the last three bytes of text, the ones that `count` bytes of a chunk
// fill.
constexpr std::uint32_t kFilled[4] = {0, 0xFF0000, 0xFFFF00, 0xFFFFFF};

// The last three bytes of text after the bytes `words` of `from`, given
// `before`, the last three before them. Three bytes are read whether there
// are as many or not: a missing one counts as none, and as many bytes of
// `before` move down in their place.
inline std::uint32_t lastTextAfter(std::uint32_t before, std::uint64_t words, const unsigned char* from) {
  const std::int32_t p1 = highestBit(words | 1U);
  const std::uint64_t w2 = words & ~(std::uint64_t{1} << p1);
  const std::int32_t p2 = highestBit(w2 | 1U);
  const std::uint64_t w3 = w2 & ~(std::uint64_t{1} << p2);
  const std::int32_t p3 = highestBit(w3 | 1U);
  const std::uint32_t count = static_cast<std::uint32_t>(words != 0) + (w2 != 0) + (w3 != 0);
  const std::uint32_t bytes = (std::uint32_t{from[p1]} << 16) | (std::uint32_t{from[p2]} << 8) | from[p3];
  return (bytes & kFilled[count]) | (before >> (8 * count));
}

// The longest name of an element whose tags end the line ("blockquote",
// "figcaption"): a longer one is not one of them.
constexpr std::int32_t kLongestLineEnder = 10;

}  // namespace

SafeBody::SafeBody(BodyMode mode) : strip_(mode != BodyMode::JoinLines), join_(mode != BodyMode::StripComments) {
  assert(mode != BodyMode::Skip);
}

bool SafeBody::mayHoldBodyTag(const unsigned char* chunk, std::uint64_t less) {
  for (; less != 0; less &= less - 1) {
    const std::int32_t at = std::countr_zero(less);
    if (at + 1 == 64 || (chunk[at + 1] | 0x20) == (kBodyTagLetters[0] | 0x20)) return true;
  }
  return false;
}

void SafeBody::step(unsigned char b, BlockOutput& output) {
  if (guard_.passing()) {
    output.append(b);
    return;
  }
  if (guard_.passesFrom(b)) {
    stopReading(output);
    output.append(b);
    return;
  }
  if (inBody_) {
    stepBody(b, output);
  } else {
    stepHead(b, output);
  }
}

void SafeBody::stepHead(unsigned char b, BlockOutput& output) {
  detector_.feed(&b, 1, 0, output);
  tokenizer_.step(b);
  if (detector_.inBody()) {
    inBody_ = true;
    keepComment_ = tokenizer_.inComment();
    pendingLf_ = detector_.takePendingLf();
  }
}

void SafeBody::stepBody(unsigned char b, BlockOutput& output) {
  using namespace bytes;
  // The LF of a CR LF pair that ends the body tag's line belongs to the
  // head; the LF of any other pair goes the way its CR went.
  if (pendingLf_) {
    pendingLf_ = false;
    if (b == kLf) {
      tokenizer_.step(b);
      output.append(b);
      return;
    }
  }
  if (joiner_.crFate != CrFate::None) {
    const CrFate fate = joiner_.crFate;
    joiner_.crFate = CrFate::None;
    if (b == kLf) {
      tokenizer_.step(b);
      if (fate == CrFate::Kept) {
        output.append(kLf);
      } else if (joiner_.droppedLength == 1 && joiner_.dropped[0] == kCr) {
        joiner_.dropped[joiner_.droppedLength++] = kLf;
      }
      return;
    }
  }
  const State before = tokenizer_.state();
  const bool fromData = before == State::Data && !tokenizer_.keptOnly();
  const ByteClass kind = tokenizer_.step(b);
  if (keepComment_) {
    // A comment open where the body started goes out whole, breaks and all:
    // stripping its end would leave its start open.
    if (!tokenizer_.inComment()) keepComment_ = false;
    route(b, ByteClass::Kept, output);
    return;
  }
  if (heldLength_ == 0) {
    // A '<' waits for what follows it: it may open a comment that goes, or
    // a tag that decides how a run of dropped breaks before it ends.
    if (fromData && b == '<' && (strip_ || joiner_.droppedLength > 0)) {
      hold(b, strip_);
    } else {
      route(b, kind, output);
    }
    return;
  }
  const State now = tokenizer_.state();
  if (before == State::TagOpen && b == '<') {
    release(false, false, output);  // "<<": the first '<' is text
    if (strip_) {
      hold(b, true);
    } else {
      route(b, kind, output);
    }
    return;
  }
  if (strip_ && tokenizer_.opening()) {
    hold(b, now == State::TagOpen || now == State::MarkupDeclaration);
    return;
  }
  if (now == State::Comment || kind == ByteClass::Comment) {
    if (kind == ByteClass::Comment) {
      // An ordinary comment, this byte with it ("<!-->" closes at once).
      heldLength_ = 0;
      heldPrefix_ = 0;
      return;
    }
    release(true, true, output);
    route(b, kind, output);
    return;
  }
  const bool inName = now == State::TagOpen || now == State::EndTagOpen || now == State::TagName;
  if (joiner_.droppedLength > 0 && inName && heldLength_ < kHeldBytes) {
    hold(b, false);
    return;
  }
  // What the held bytes were: a '<' that is text; a tag whose name decides
  // (one of an element that ends the line lets a space stand for the
  // breaks before it, others need the break); anything else renders
  // nothing, and the break stays.
  bool breakBack = true;
  if (before == State::TagOpen && now == State::Data) {
    breakBack = false;
  } else if (before == State::TagName && now != State::TagName) {
    breakBack = (tokenizer_.tagFlags() & kEndsLine) == 0;
  }
  release(breakBack, false, output);
  route(b, kind, output);
}

void SafeBody::hold(unsigned char b, bool prefix) {
  assert(heldLength_ < kHeldBytes);
  if (prefix) heldPrefix_ = static_cast<std::uint16_t>(heldPrefix_ | (1U << heldLength_));
  held_[heldLength_++] = b;
}

void SafeBody::release(bool breakBack, bool keptComment, BlockOutput& output) {
  settle(breakBack, output);
  for (std::int32_t i = 0; i < heldLength_; ++i) {
    // The bytes of a comment opener that fails are given back uncounted.
    // Each keeps the class the tokenizer gave it as it came: a '<' that
    // turns out to be text was read as a tag's.
    const bool counted = keptComment || !strip_ || ((heldPrefix_ >> i) & 1U) == 0;
    emitWord(held_[i], keptComment ? ByteClass::Kept : ByteClass::Tag, counted, output);
  }
  heldLength_ = 0;
  heldPrefix_ = 0;
}

void SafeBody::route(unsigned char b, ByteClass kind, BlockOutput& output) {
  using namespace bytes;
  if (kind == ByteClass::Comment && strip_) return;
  if (b == kCr || b == kLf) {
    const bool text = kind == ByteClass::Text;
    const bool special = staysAfter(joiner_.lastText);
    const bool joinable = join_ && (text || kind == ByteClass::Tag) && !(text && special);
    emitBreak(b, joinable, text, output);
  } else if (b == kSpace || b == kTab) {
    emitWhitespace(b, output);
  } else {
    emitWord(b, kind, true, output);
  }
}

void SafeBody::emitBreak(unsigned char b, bool joinable, bool text, BlockOutput& output) {
  Joiner& j = joiner_;
  const bool keep = !joinable || j.joined.keeps();
  if (keep) {
    // A break that goes out keeps the words apart itself.
    output.append(j.held, j.heldCount);
    j.heldCount = 0;
    output.append(b);
    j.joined.startOver();
    j.lastOutWhitespace = true;
    j.pendingSpace = false;
    j.droppedLength = 0;
  } else {
    if (!j.lastOutWhitespace) j.pendingSpace = true;
    if (text) {
      j.dropped[0] = b;
      j.droppedLength = 1;
    }
  }
  if (b == bytes::kCr) j.crFate = keep ? CrFate::Kept : CrFate::Dropped;
}

void SafeBody::emitWhitespace(unsigned char b, BlockOutput& output) {
  Joiner& j = joiner_;
  if (j.droppedLength > 0) {
    // After a break dropped in text: the last two spaces or tabs before the
    // next word wait, in case the break goes back in their place. They
    // count as they come, as every byte that goes out does.
    if (j.heldCount == 2) {
      output.append(j.held[0]);
      j.held[0] = j.held[1];
      j.heldCount = 1;
    }
    j.held[j.heldCount++] = b;
  } else {
    output.append(b);
  }
  j.joined.countText();
  j.pendingSpace = false;
  j.lastOutWhitespace = true;
}

void SafeBody::emitWord(unsigned char b, ByteClass kind, bool counted, BlockOutput& output) {
  Joiner& j = joiner_;
  if (j.pendingSpace || j.droppedLength > 0) settle(kind == ByteClass::Text && beginsSpecial(b), output);
  output.append(b);
  if (counted) j.joined.countText();
  j.lastOutWhitespace = false;
  if (kind == ByteClass::Text) {
    j.lastText = lastTextAfter(j.lastText, b);
  }
}

void SafeBody::settle(bool breakBack, BlockOutput& output) {
  Joiner& j = joiner_;
  if (breakBack && j.droppedLength > 0) {
    // The break takes the place of as many held bytes as it has.
    output.append(j.held, j.heldCount - std::min(j.heldCount, j.droppedLength));
    output.append(j.dropped, j.droppedLength);
    j.joined.startOver();
  } else if (j.heldCount > 0) {
    output.append(j.held, j.heldCount);
  } else if (j.pendingSpace) {
    // Dropped breaks between two words: one space keeps them apart.
    output.append(bytes::kSpace);
    j.joined.countText();
  }
  j.pendingSpace = false;
  j.droppedLength = 0;
  j.heldCount = 0;
}

void SafeBody::finish(BlockOutput& output) {
  if (guard_.passing() || !inBody_) return;
  if (heldLength_ > 0) {
    const State state = tokenizer_.state();
    if (strip_ && state == State::Comment) {
      heldLength_ = 0;  // "<!--" that never closes: the comment is removed with the rest
    } else {
      // At the end, "<" and "</" are text; the rest renders nothing.
      const bool text = state == State::TagOpen || state == State::EndTagOpen;
      release(!text, false, output);
    }
  }
  // A run of white space at the very end keeps its last break, or a space:
  // no reader sees it, but it is a node of the page all the same.
  settle(true, output);
}

void SafeBody::stopReading(BlockOutput& output) {
  if (!inBody_) return;
  if (heldLength_ > 0) {
    release(true, true, output);
  } else {
    settle(true, output);
    if (strip_ && !keepComment_ && tokenizer_.inComment() && tokenizer_.commentKind() == HtmlTokenizer::CommentKind::Ordinary) {
      // The rest of this comment goes out: it needs its start again.
      static constexpr unsigned char kOpener[] = {'<', '!', '-', '-'};
      output.append(kOpener, 4);
    }
  }
}

bool SafeBody::breakGoesBack(const MarkupMasks& masks, const ChunkClasses& classes, const unsigned char* chunk,
                             const unsigned char* from, std::int32_t at) {
  if (((classes.less >> at) & 1U) == 0) return ((classes.text >> at) & 1U) != 0 && beginsSpecial(from[at]);
  const std::int32_t name = at + 1 + static_cast<std::int32_t>(chunk[at + 1] == '/');
  const unsigned char c = chunk[name];
  if (!ascii::isAlpha(c)) {
    // "</>", "</3", "<!", "<?" render nothing; '<' and anything else is text.
    return name > at + 1 || c == '!' || c == '?';
  }
  if constexpr (std::endian::native == std::endian::little) {
    if (name + 8 < 64) {
      // A name of up to eight bytes that ends in the chunk, most of them:
      // its end is on the masks (white space, '/' or '>'), and its bytes go
      // to lower case eight at a time, those after it left out of the key.
      const std::int32_t length = std::countr_zero(
          (masks.space | masks.tab | masks.lf | masks.formFeed | masks.cr | masks.slash | masks.greater) >> name);
      if (length <= 8) {
        element_names::Key key;
        std::memcpy(&key.low, chunk + name, 8);
        key.low = ascii::lowerEight(key.low) & (kEvery >> (64 - 8 * length));
        key.length = static_cast<std::size_t>(length);
        return (element_names::flagsOf(key) & kEndsLine) == 0;
      }
    }
  }
  unsigned char lower[kLongestLineEnder];
  std::int32_t length = 0;
  for (;; ++length) {
    const unsigned char b = chunk[name + length];
    if (ascii::isHtmlSpace(b) || b == '/' || b == '>') break;
    if (length == kLongestLineEnder) return true;
    lower[length] = ascii::lower(b);
  }
  return (elementFlags(lower, static_cast<std::size_t>(length)) & kEndsLine) == 0;
}

inline bool SafeBody::decideOnMasks(std::uint64_t present, const MarkupMasks& masks, const ChunkClasses& classes,
                                    const unsigned char* chunk, unsigned char* patched, ChunkBytes& result) {
  // Between two words, the bytes that go out are white space only; so a run
  // of dropped breaks, with whatever lies between the same two words
  // (spaces, bytes removed or dropped before), is settled by the word after
  // it. Any white space that goes out between the two words keeps them
  // apart: then no space is owed. A run with a break in text may have the
  // break put back before that word (breakGoesBack).
  //
  // Adding a bit inside a run of `between` (bytes that are not words)
  // carries it to the word after the run; several bits added in one run
  // only keep the carry going. So each sum below marks the words that settle
  // a run holding one of the bits added. Places are single bits where they
  // can be: the bits below one are that bit less one, every bit where it is
  // 0 (none).
  Joiner& j = joiner_;
  const unsigned char* const from = result.from;
  const std::uint32_t before = j.lastText;
  const std::uint64_t absent = ~present;
  const std::uint64_t spaceMask = masks.space | masks.tab;
  const std::uint64_t breakMask = masks.cr | masks.lf;
  const std::uint64_t splitLf = j.crFate != CrFate::None ? masks.lf & present & (0 - present) : 0;
  const std::uint64_t removed = strip_ ? classes.comment & present : 0;
  const std::uint64_t breaks = breakMask & present & ~removed & ~splitLf;
  // The LF of a CR LF pair goes the way its CR goes; bytes that never
  // reached this stage may lie between them. Adding a bit after each CR to
  // the runs of absent bytes carries it to the next byte present.
  const std::uint64_t pairedLf = masks.lf & breaks & ((absent + ((masks.cr & breaks) << 1)) & ~absent);
  const std::uint64_t starts = breaks & ~pairedLf;
  const std::uint64_t emitted = present & ~removed & ~breakMask;
  const std::uint64_t counted = strip_ ? emitted & ~classes.less : emitted;
  const std::uint64_t textWords = emitted & classes.text & ~spaceMask;
  const std::uint64_t words = emitted & ~spaceMask;
  const std::uint64_t between = ~words;
  const std::uint64_t textStarts = starts & classes.text;

  // First what the bytes say of each run with a break in text, by the word
  // that settles it: after a character that may be wide or a reference,
  // each of its breaks in text stays; else its last one may go back before
  // the word. Breaks outside text and tags, or any where lines are not
  // joined, stay too.
  std::uint64_t stay = starts & ~(join_ ? classes.text | classes.tag : 0);
  std::uint64_t putBack = 0;
  std::uint64_t done = 0;  // the bits up to the word of the run before
  for (std::uint64_t runs = (between + textStarts) & words; runs != 0; runs &= runs - 1) {
    const std::uint64_t atBit = runs & (0 - runs);
    if (staysAfter(lastTextAfter(before, textWords & (atBit - 1), from))) {
      stay |= textStarts & (atBit - 1) & ~done;
    } else if (breakGoesBack(masks, classes, chunk, from, std::countr_zero(atBit))) {
      putBack |= atBit;
    }
    done = (atBit << 1) - 1;
  }

  // Then the chunk part by part: each part ends at a break that goes out
  // (the count starts over after it), or at the chunk's end, where every
  // run of dropped breaks must be settled by a word of the chunk; else, or
  // where a break goes back in place of spaces held for it, the walk
  // decides.
  const std::uint64_t spaces = emitted & spaceMask;
  // A break and its pair's LF (the next byte present after the CR).
  const auto withPair = [&](std::uint64_t bit) {
    return bit | ((masks.cr & bit) != 0 ? pairedLf & ((absent + (bit << 1)) & ~absent) : 0);
  };
  std::int64_t count = j.joined.length();
  bool lastWhitespace = j.lastOutWhitespace;
  std::uint64_t keep = emitted | (j.crFate == CrFate::Kept ? splitLf : 0);
  std::uint64_t spaceAt = 0;
  std::uint64_t fromBit = 1;  // the part's first byte
  CrFate crFate = CrFate::None;
  for (;;) {
    const std::uint64_t after = ~(fromBit - 1);
    const std::uint64_t partStarts = starts & after;
    const std::uint64_t partText = textStarts & after;
    // The first break that goes out: one that stays, or the first at which
    // the count passes the rule. Only the runs settled before it are
    // settled by their word: that break closes the run it is in.
    const std::uint64_t stays = stay & after;
    std::uint64_t keptBit = stays & (0 - stays);
    std::uint64_t below = keptBit - 1;
    // The runs with white space going out in them, or at the part's start
    // after white space, owe no space.
    const std::uint64_t spaced = (between + ((spaces & after) | (lastWhitespace ? fromBit : 0))) & words;
    const std::uint64_t settlers = (between + partStarts) & words & ~spaced;
    std::uint64_t backs = putBack & (between + partText) & words & below;
    std::uint64_t owed = (settlers & ~backs & below) >> 1;
    // Breaks put back only lower the count: where it stays within the rule
    // without them, it does at every break. Else the count before each
    // break: from the part's start, or from the last break put back before
    // it, with the spaces owed since.
    std::int64_t added = countBits((counted | owed) & after & below);
    if (const std::uint64_t dropped = partStarts & below; (dropped != 0) & keepsBreak(count + added)) {
      for (std::uint64_t rest = dropped; rest != 0; rest &= rest - 1) {
        const std::uint64_t atBit = rest & (0 - rest);
        const std::uint64_t resets = backs & (atBit - 1);
        const std::uint64_t since = resets == 0 ? after : ~((std::uint64_t{1} << highestBit(resets)) - 1);
        if (keepsBreak((resets == 0 ? count : 0) + countBits((counted | owed) & since & (atBit - 1)))) {
          keptBit = atBit;
          below = keptBit - 1;
          backs &= below;
          owed = (settlers & ~backs & below) >> 1;
          break;
        }
      }
      added = countBits((counted | owed) & after & below);
    }
    // A space owed goes in the place before the word. A break put back
    // stands where it stood, and starts the count over.
    spaceAt |= owed;
    if (backs != 0) {
      // Unless spaces went out after it, in its run: they are held for it
      // to take their place. The bits of a run that the carry from its
      // first break in text cleared are the spaces after that break.
      if ((backs & ((between + (((between + partText) ^ between) & spaces)) & words)) != 0) return false;
      for (std::uint64_t rest = backs; rest != 0; rest &= rest - 1) {
        // The run's last break in text.
        keep |= withPair(std::uint64_t{1} << highestBit(partText & ((rest & (0 - rest)) - 1)));
      }
      count = 0;
      added = countBits((counted | owed) & ~((std::uint64_t{1} << highestBit(backs)) - 1) & below);
    }
    count += added;
    if (keptBit == 0) {
      // Each run is settled where a word follows the part's last break
      // (starts and words share no bit).
      if (partStarts != 0 && words < partStarts) return false;
      break;
    }
    keep |= withPair(keptBit);
    count = 0;
    lastWhitespace = true;
    // A CR that ends what reached this stage: the next byte settles its LF.
    if ((masks.cr & keptBit) != 0 && (present & ~((keptBit << 1) - 1)) == 0) crFate = CrFate::Kept;
    fromBit = keptBit << 1;
  }
  result.keep = keep | spaceAt;
  if (spaceAt != 0) {
    if (result.from != patched) std::memcpy(patched, result.from, 64);
    result.from = patched;
    for (std::uint64_t rest = spaceAt; rest != 0; rest &= rest - 1) patched[std::countr_zero(rest)] = bytes::kSpace;
  }
  // Nothing but these changes: no run is open.
  j.joined = JoinCounter(count);
  j.crFate = crFate;
  const std::uint64_t last = emitted & ~(fromBit - 1);
  j.lastOutWhitespace = last != 0 ? ((spaceMask >> highestBit(last)) & 1U) != 0 : lastWhitespace;
  j.lastText = lastTextAfter(before, textWords, from);
  return true;
}

ChunkBytes SafeBody::decideChunk(ChunkBytes in, const MarkupMasks& masks, const ChunkClasses& classes,
                                 const unsigned char* chunk, unsigned char* patched) {
  Joiner& j = joiner_;
  const std::uint64_t present = in.keep & bitRange(0, classes.end);
  const std::uint64_t removed = strip_ ? classes.comment & present : 0;
  const std::uint64_t breakMask = masks.cr | masks.lf;
  // The LF of a CR LF pair that the chunk's start split goes the way its CR
  // went, and is nothing else.
  const std::uint64_t splitLf = j.crFate != CrFate::None ? masks.lf & present & (0 - present) : 0;
  const std::uint64_t spaceMask = masks.space | masks.tab;
  const std::uint64_t emitted = present & ~removed & ~breakMask;
  const bool runOpen = j.pendingSpace || j.droppedLength > 0;
  if (!runOpen && (breakMask & present & ~removed & ~splitLf) == 0) {
    // Most chunks: no break, and no run of dropped breaks open. Every byte
    // that reached this stage goes out as it is, but for the comments
    // removed.
    const std::uint64_t kept = emitted | (j.crFate == CrFate::Kept ? splitLf : 0);
    j.crFate = CrFate::None;
    j.joined.countText(countBits(strip_ ? emitted & ~classes.less : emitted));
    j.lastOutWhitespace = emitted != 0 ? ((spaceMask >> highestBit(emitted | 1U)) & 1U) != 0 : j.lastOutWhitespace;
    j.lastText = lastTextAfter(j.lastText, emitted & classes.text & ~spaceMask, in.from);
    return ChunkBytes{in.from, kept};
  }
  const std::uint64_t breaks = breakMask & present & ~removed & ~splitLf;
  if (!runOpen && (breaks & (join_ ? classes.text | classes.tag : 0)) == 0) {
    // Every break goes out (in content that keeps its white space, or where
    // lines are not joined), the LF of a pair with its CR; the count starts
    // over after the last one.
    const std::int32_t lastBreak = highestBit(breaks);
    const std::uint64_t after = emitted >> lastBreak >> 1;
    const ChunkBytes out{in.from, emitted | breaks | (j.crFate == CrFate::Kept ? splitLf : 0)};
    // A CR that ends what reached this stage: the next byte settles its LF.
    j.crFate = ((masks.cr >> lastBreak) & 1U) != 0 && (present >> lastBreak >> 1) == 0 ? CrFate::Kept : CrFate::None;
    j.joined = JoinCounter(countBits((strip_ ? emitted & ~classes.less : emitted) >> lastBreak >> 1));
    j.lastOutWhitespace = after == 0 || ((spaceMask >> highestBit(emitted)) & 1U) != 0;
    j.lastText = lastTextAfter(j.lastText, emitted & classes.text & ~spaceMask, in.from);
    return out;
  }
  // A run of breaks that no word follows in the chunk is open at its end,
  // unless its last break goes out (which is rare): straight to the walk.
  // (Breaks and words share no bit: the greater mask holds the last.)
  const bool openAtEnd = breaks > (emitted & ~spaceMask);
  ChunkBytes out{in.from, 0};
  if (!runOpen && !openAtEnd && decideOnMasks(present, masks, classes, chunk, patched, out)) return out;
  return walkChunk(in, masks, classes, chunk, patched);
}

ChunkBytes SafeBody::walkChunk(ChunkBytes in, const MarkupMasks& masks, const ChunkClasses& classes,
                               const unsigned char* chunk, unsigned char* patched) {
  // A copy the compiler may keep in registers: the stores to the output
  // cannot touch it.
  Joiner j = joiner_;
  const std::uint32_t startText = j.lastText;
  const std::uint64_t taken = bitRange(0, classes.end);
  const std::uint64_t present = in.keep & taken;
  const std::uint64_t absent = ~present;
  const std::uint64_t breakMask = masks.cr | masks.lf;
  const std::uint64_t spaceMask = masks.space | masks.tab;
  // The LF of a CR LF pair that the chunk's start split goes the way its CR
  // went, and is nothing else.
  const std::uint64_t splitLf = j.crFate != CrFate::None ? masks.lf & present & (0 - present) : 0;
  if (splitLf != 0 && j.crFate == CrFate::Dropped && j.droppedLength == 1 && j.dropped[0] == bytes::kCr) {
    j.dropped[j.droppedLength++] = bytes::kLf;
  }
  const bool splitLfKept = j.crFate == CrFate::Kept;
  j.crFate = CrFate::None;
  const std::uint64_t removed = strip_ ? classes.comment & present : 0;
  const std::uint64_t breaks = breakMask & present & ~removed & ~splitLf;
  // The LF of a CR LF pair goes the way its CR goes; bytes that never
  // reached this stage may lie between them. Adding a bit after each CR to
  // the runs of absent bytes carries it to the next byte present.
  const std::uint64_t crs = masks.cr & breaks;
  const std::uint64_t pairedLf = masks.lf & breaks & ((absent + (crs << 1)) & ~absent);
  const std::uint64_t starts = breaks & ~pairedLf;
  const std::uint64_t emitted = present & ~removed & ~breakMask;
  const std::uint64_t counted = strip_ ? emitted & ~classes.less : emitted;
  const std::uint64_t textWords = emitted & classes.text & ~spaceMask;
  // Whether a break in text at `at` follows a character that may be wide
  // or a reference's ';'.
  const auto specialBefore = [&](std::int32_t at) {
    return staysAfter(lastTextAfter(startText, textWords & bitRange(0, at), in.from));
  };
  const auto breakBackAt = [&](std::int32_t at) { return breakGoesBack(masks, classes, chunk, in.from, at); };
  const std::int32_t lastPresent = present == 0 ? -1 : highestBit(present);

  ChunkBytes out{in.from, emitted | (splitLfKept ? splitLf : 0)};
  const auto patch = [&](std::int32_t at, unsigned char b) {
    if (out.from != patched) {
      std::memcpy(patched, out.from, 64);
      out.from = patched;
    }
    patched[at] = b;
    out.keep |= std::uint64_t{1} << at;
  };
  const auto prefix = [&](unsigned char b) { out.prefix[out.prefixLength++] = b; };
  // Where the held spaces and the dropped break of an open run stand in
  // this chunk (-1 and 0: before it).
  std::int32_t heldAt[2] = {-1, -1};
  std::uint64_t droppedBits = 0;
  // The first `count` held bytes go out: where they stand in the chunk, or
  // before it when held since a chunk before.
  const auto heldGoOut = [&](std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (heldAt[i] < 0) prefix(j.held[i]);
    }
    for (std::int32_t i = count; i < j.heldCount; ++i) {
      j.held[i - count] = j.held[i];
      heldAt[i - count] = heldAt[i];
    }
    j.heldCount -= count;
  };
  std::int32_t cursor = 0;
  const std::int32_t end = classes.end;
  while (cursor < end) {
    const std::uint64_t rest = bitRange(cursor, end);
    const std::uint64_t nextBreaks = starts & rest;
    const std::int32_t nextBreak = std::min(std::countr_zero(nextBreaks), end);
    if (j.pendingSpace || j.droppedLength > 0) {
      const std::uint64_t next = emitted & bitRange(cursor, nextBreak);
      if (next != 0) {
        const std::int32_t at = std::countr_zero(next);
        cursor = at + 1;
        if (((spaceMask >> at) & 1U) != 0) {
          if (j.droppedLength > 0) {
            if (j.heldCount == 2) heldGoOut(1);
            j.held[j.heldCount] = in.from[at];
            heldAt[j.heldCount++] = at;
          }
          j.joined.countText();
          j.pendingSpace = false;
          j.lastOutWhitespace = true;
          continue;
        }
        // The word after the run settles it.
        if (j.droppedLength > 0 && breakBackAt(at)) {
          // The break takes the place of as many held bytes as it has,
          // nearest the word; where fewer are held, the place before the
          // first of them (or its own place) is free.
          const std::int32_t replaced = std::min(j.heldCount, j.droppedLength);
          heldGoOut(j.heldCount - replaced);
          if (replaced == 0) {
            if (droppedBits != 0) {
              out.keep |= droppedBits;  // nothing went out since it: back where it stood
            } else {
              for (std::int32_t i = 0; i < j.droppedLength; ++i) prefix(j.dropped[i]);
            }
          } else {
            std::int32_t slots[2];
            std::int32_t count = 0;
            if (j.droppedLength > replaced) slots[count++] = heldAt[0] < 0 ? -1 : heldAt[0] - 1;
            for (std::int32_t i = 0; i < replaced; ++i) slots[count++] = heldAt[i];
            for (std::int32_t i = 0; i < count; ++i) {
              if (slots[i] < 0) {
                prefix(j.dropped[i]);  // before the chunk
              } else {
                patch(slots[i], j.dropped[i]);
              }
            }
          }
          j.heldCount = 0;
          j.joined.startOver();
        } else if (j.heldCount > 0) {
          heldGoOut(j.heldCount);
        } else if (j.pendingSpace) {
          if (at == 0) {
            prefix(bytes::kSpace);
          } else {
            patch(at - 1, bytes::kSpace);
          }
          j.joined.countText();
        }
        j.pendingSpace = false;
        j.droppedLength = 0;
        droppedBits = 0;
        cursor = at;  // the word itself, with the bytes after it
        continue;
      }
    }
    // No run open, or none settled before the next break: the bytes up to
    // it go out as they are.
    const std::uint64_t span = bitRange(cursor, nextBreak);
    j.joined.countText(countBits(counted & span));
    if ((emitted & span) != 0) j.lastOutWhitespace = ((spaceMask >> highestBit(emitted & span)) & 1U) != 0;
    if (nextBreak == end) break;
    const std::int32_t at = nextBreak;
    const std::uint64_t bit = std::uint64_t{1} << at;
    const bool text = (classes.text & bit) != 0;
    const bool joinable = join_ && (text || (classes.tag & bit) != 0) && !(text && specialBefore(at));
    const bool keep = !joinable || j.joined.keeps();
    // The pair's LF is the next byte present after the CR.
    const std::uint64_t pair = (masks.cr & bit) != 0 ? pairedLf & ((absent + (bit << 1)) & ~absent) : 0;
    if (keep) {
      heldGoOut(j.heldCount);
      out.keep |= bit | pair;
      j.joined.startOver();
      j.lastOutWhitespace = true;
      j.pendingSpace = false;
      j.droppedLength = 0;
      droppedBits = 0;
    } else {
      if (!j.lastOutWhitespace) j.pendingSpace = true;
      if (text) {
        j.dropped[0] = in.from[at];
        j.droppedLength = 1;
        if (pair != 0) j.dropped[j.droppedLength++] = bytes::kLf;
        droppedBits = bit | pair;
      }
    }
    // A CR that ends what reached this stage: the next byte settles its LF.
    if (at == lastPresent && (masks.cr & bit) != 0) j.crFate = keep ? CrFate::Kept : CrFate::Dropped;
    cursor = at + 1;
  }
  // The text of the chunk, for the breaks after it.
  j.lastText = lastTextAfter(startText, textWords, in.from);
  // Spaces still held wait for the next chunk.
  for (std::int32_t i = 0; i < j.heldCount; ++i) {
    if (heldAt[i] >= 0) out.keep &= ~(std::uint64_t{1} << heldAt[i]);
  }
  out.keep &= taken;
  joiner_ = j;
  return out;
}

}  // namespace pagefilter::detail
