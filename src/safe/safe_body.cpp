#include "safe/safe_body.h"

#include <algorithm>
#include <bit>
#include <cassert>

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
// After a byte of text: how many ASCII bytes of text since the last that is
// not. A character that is not ASCII has one of its last three bytes above
// 0x7F in every encoding a browser reads (Shift_JIS, GBK and Big5 end some
// with an ASCII byte, GB18030 some with two).
constexpr std::int32_t ageAfter(std::int32_t age, unsigned char b) { return b >= 0x80 ? 0 : std::min(age + 1, 3); }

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
    const bool special = joiner_.textAge <= 2 || joiner_.lastTextSemicolon;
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
    j.textAge = ageAfter(j.textAge, b);
    j.lastTextSemicolon = b == ';';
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

ChunkBytes SafeBody::decideChunk(ChunkBytes in, const MarkupMasks& masks, const ChunkClasses& classes,
                                 const unsigned char* chunk, unsigned char* patched) {
  // A copy the compiler may keep in registers: the stores to the output
  // cannot touch it.
  Joiner j = joiner_;
  const std::int32_t startAge = j.textAge;
  const bool startSemicolon = j.lastTextSemicolon;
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
  // or a reference's ';' (as textAge and lastTextSemicolon would say there).
  const auto specialBefore = [&](std::int32_t at) {
    std::uint64_t words = textWords & bitRange(0, at);
    if (words != 0 && in.from[highestBit(words)] == ';') return true;
    std::int32_t age = 0;
    for (; words != 0 && age < 3; ++age) {
      const std::int32_t last = highestBit(words);
      if (in.from[last] >= 0x80) return true;
      words &= ~(std::uint64_t{1} << last);
    }
    if (age == 3) return false;
    if (age == 0) return startAge <= 2 || startSemicolon;
    return startAge + age <= 2;
  };
  const std::int32_t lastPresent = present == 0 ? -1 : highestBit(present);

  ChunkBytes out{in.from, emitted | (splitLfKept ? splitLf : 0)};
  const auto patch = [&](std::int32_t at, unsigned char b) {
    if (out.from != patched) {
      std::copy_n(out.from, 64, patched);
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
  // Whether the break dropped before the word at `at` goes back.
  const auto breakBackAt = [&](std::int32_t at) {
    if (((classes.less >> at) & 1U) != 0) {
      std::int32_t name = at + 1;
      unsigned char c = chunk[name];
      if (c == '/') c = chunk[++name];
      if (!ascii::isAlpha(c)) {
        // "</>", "</3", "<!", "<?" render nothing; '<' and anything else is text.
        return name > at + 1 || c == '!' || c == '?';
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
    return ((classes.text >> at) & 1U) != 0 && beginsSpecial(in.from[at]);
  };

  // The text of the chunk, for the breaks after it.
  const auto textAfter = [&] {
    std::uint64_t words = textWords;
    if (words == 0) return;
    j.lastTextSemicolon = in.from[highestBit(words)] == ';';
    std::int32_t age = 0;
    for (; words != 0 && age < 3; ++age) {
      const std::int32_t last = highestBit(words);
      if (in.from[last] >= 0x80) break;
      words &= ~(std::uint64_t{1} << last);
    }
    j.textAge = words != 0 && age < 3 ? age : std::min(startAge + age, 3);
  };

  // The common shapes, decided on masks: no run of dropped breaks open at
  // the chunk's start, and every break in it dropped and settled by a word
  // of the chunk. Between two words, the bytes that go out are white space
  // only, so a run of breaks and what else lies between the same two words
  // (spaces, bytes removed or dropped before) is settled by the word after
  // it, and by what lies between them: any white space that goes out keeps
  // the words apart, so no space is owed.
  if (!j.pendingSpace && j.droppedLength == 0 && (starts == 0 || join_)) {
    const std::uint64_t words = emitted & ~spaceMask;
    const std::uint64_t spaces = emitted & spaceMask;
    const std::uint64_t between = ~words;
    // Adding a bit inside a run of `between` carries to the word after the
    // run (bits added in the same run only keep the carry going): the
    // words that settle a run with a break, one with a break in text, one
    // with white space going out (or that begins the chunk after white
    // space).
    const std::uint64_t settlers = (between + starts) & words;
    const std::uint64_t textStarts = starts & classes.text;
    const std::uint64_t textSettlers = (between + textStarts) & words;
    const std::uint64_t spaced = (between + (spaces | (j.lastOutWhitespace ? 1U : 0U))) & words;
    // The bits of a run that the carry from its first break in text
    // cleared: the spaces after that break, which wait for the word after
    // the run as long as the break may go back.
    const std::uint64_t heldSpaces = ((between + textStarts) ^ between) & spaces;
    const std::uint64_t heldSettlers = (between + heldSpaces) & words;
    const std::int32_t lastStart = starts == 0 ? 0 : highestBit(starts);
    // Every break is dropped where each is in text or a tag and the count
    // stays within the rule at the last one, even with a space for each
    // break before it; and each run is settled where a word follows the
    // last break.
    bool common =
        starts == 0 ||
        ((starts & ~(classes.text | classes.tag)) == 0 &&
         !keepsBreak(j.joined.length() + countBits((counted & bitRange(0, lastStart)) | starts)) &&
         (words & ~bitRange(0, lastStart + 1)) != 0);
    // A run with a break in text: it stays after a character that may be
    // wide or a reference (the chunk is not common then), or goes back
    // before the word (where no spaces are held for it to take the place
    // of: else the chunk is not common either).
    std::uint64_t putBack = 0;
    for (std::uint64_t runs = common ? textSettlers : 0; runs != 0; runs &= runs - 1) {
      const std::int32_t at = std::countr_zero(runs);
      if (specialBefore(at)) {
        common = false;
        break;
      }
      if (breakBackAt(at)) putBack |= std::uint64_t{1} << at;
    }
    if (common && (putBack & heldSettlers) == 0) {
      // A space owed goes in the place before the word.
      const std::uint64_t spaceAt = (settlers & ~spaced & ~putBack) >> 1;
      out.keep |= spaceAt;
      for (std::uint64_t at = spaceAt; at != 0; at &= at - 1) patch(std::countr_zero(at), bytes::kSpace);
      // A break put back stands where it stood, with its pair's LF (the
      // next byte present after the CR), and starts the count over.
      std::uint64_t countFrom = kEvery;
      for (std::uint64_t backs = putBack; backs != 0; backs &= backs - 1) {
        const std::uint64_t bit = std::uint64_t{1} << highestBit(textStarts & bitRange(0, std::countr_zero(backs)));
        const std::uint64_t pair = (masks.cr & bit) != 0 ? pairedLf & ((absent + (bit << 1)) & ~absent) : 0;
        out.keep |= bit | pair;
      }
      if (putBack != 0) {
        j.joined.startOver();
        countFrom = ~bitRange(0, highestBit(putBack));
      }
      j.joined.countText(countBits((counted | spaceAt) & countFrom));
      if (emitted != 0) j.lastOutWhitespace = ((spaceMask >> highestBit(emitted)) & 1U) != 0;
      textAfter();
      joiner_ = j;
      return out;
    }
  }

  std::int32_t cursor = 0;
  const std::int32_t end = classes.end;
  while (cursor < end) {
    const std::uint64_t rest = bitRange(cursor, end);
    const std::uint64_t nextBreaks = starts & rest;
    const std::int32_t nextBreak = nextBreaks == 0 ? end : std::countr_zero(nextBreaks);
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
  textAfter();
  // Spaces still held wait for the next chunk.
  for (std::int32_t i = 0; i < j.heldCount; ++i) {
    if (heldAt[i] >= 0) out.keep &= ~(std::uint64_t{1} << heldAt[i]);
  }
  out.keep &= taken;
  joiner_ = j;
  return out;
}

}  // namespace pagefilter::detail
