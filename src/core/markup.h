// How the rendering-safe profile reads a page: as much of the HTML
// tokenizer's rules as it takes to know, for each byte, whether changing its
// whitespace could change what a reader of the page sees.
//
// - Between tags, whitespace renders as one space: a run may shrink, but not
//   vanish where it separates two words.
// - Inside a tag, outside its quoted attribute values, whitespace only
//   separates attributes.
// - Quoted attribute values, the elements that show or run their text as it
//   stands (pre, textarea, script, style, xmp, listing, plaintext; and
//   output, whose value as a form field is its text as it stands: from the
//   '<' of the start tag to the '>' of the end tag), conditional comments
//   ("<!--[if", "<!--<![endif]", "<!--!") and declarations ("<!DOCTYPE",
//   "<?xml") are kept as they are.
// - An ordinary comment renders nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace pagefilter::detail {

// The elements kept whole, lower case. pre and listing hold markup and may
// nest; the others hold text up to their end tag.
inline constexpr std::string_view kVerbatimElements[] = {"pre",   "listing", "textarea",  "script",
                                                         "style", "xmp",     "plaintext", "output"};
inline constexpr std::size_t kNestingVerbatimElements = 2;  // the first two
inline constexpr std::size_t kScript = 3;                   // ends as the HTML tokenizer ends it
inline constexpr std::size_t kPlaintext = 6;                // never ends

// The longest prefix of a conditional comment after "<!--", and so the most
// bytes that the body filter holds back to tell one from an ordinary comment.
inline constexpr std::string_view kConditionalPrefixes[] = {"[if", "<![endif]", "!"};
inline constexpr std::int32_t kLongestConditionalPrefix = 9;

[[nodiscard]] constexpr bool isAsciiLetter(unsigned char b) { return ((b | 0x20) >= 'a') && ((b | 0x20) <= 'z'); }
[[nodiscard]] constexpr unsigned char asciiLower(unsigned char b) {
  return isAsciiLetter(b) ? static_cast<unsigned char>(b | 0x20) : b;
}
// Space, tab, LF, FF and CR: what ends a tag name.
[[nodiscard]] constexpr bool isHtmlSpace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

// Where the bytes that steer the tokenizer lie in a 64-byte chunk, and the
// whitespace around them: bit i is set when byte i is that byte.
struct MarkupMasks {
  std::uint64_t less = 0;
  std::uint64_t greater = 0;
  std::uint64_t doubleQuote = 0;
  std::uint64_t singleQuote = 0;
  std::uint64_t equals = 0;
  std::uint64_t dash = 0;
  std::uint64_t space = 0;
  std::uint64_t tab = 0;
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t slash = 0;
  std::uint64_t formFeed = 0;
};

// The number of bits set, without a popcount instruction (which baseline
// x86-64 lacks; the compilers' builtin would call a library routine).
[[nodiscard]] constexpr std::int32_t countBits64(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555U;
  mask = (mask & 0x3333333333333333U) + ((mask >> 2) & 0x3333333333333333U);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FU;
  return static_cast<std::int32_t>((mask * 0x0101010101010101U) >> 56);
}

// The bytes of a chunk that a stage keeps: bit i of `keep` for from[i];
// `from` is the chunk, or a copy of it with some bytes changed; and whether
// a space goes before them all.
struct ChunkBytes {
  const unsigned char* from;
  std::uint64_t keep;
  bool spaceFirst = false;
};

// What stepping a chunk found, as masks over its bytes: bit i tells about
// the state after byte i.
struct MarkupWalk {
  std::uint64_t changeable = 0;  // changeable() after it
  std::uint64_t comment = 0;     // in an ordinary comment, or the byte that closes one
  std::uint64_t less = 0;        // a '<' between tags, stepped from Text
  std::int32_t end = 0;          // the bytes stepped: the chunk, or up to where asked to stop
};

class MarkupTokenizer {
 public:
  static constexpr std::int32_t kChunk = 64;

  enum class State : std::uint8_t {
    Text,          // between tags
    LessThan,      // "<": a tag, an end tag, a comment or a declaration may follow
    Bang,          // "<!"
    BangDash,      // "<!-"
    CommentStart,  // "<!--" and the first bytes of its comment, while they may make it a conditional one
    Comment,       // an ordinary comment, up to its end
    KeptComment,   // a conditional comment, up to its end
    Declaration,   // "<!DOCTYPE ...", "<?xml ...?", "</3": kept up to the '>'
    EndTagOpen,    // "</"
    TagName,       // "<name" or "</name"
    Tag,           // inside a tag, outside its quoted values
    Quoted,        // a quoted attribute value
    Verbatim,      // a verbatim element, from its start tag to the '>' of its end tag
    Plaintext,     // after <plaintext>: to the end of the page
  };

  [[nodiscard]] State state() const { return state_; }

  // Whether the byte just stepped stands where whitespace may change.
  [[nodiscard]] bool changeable() const {
    return state_ == State::Text || state_ == State::Tag || state_ == State::Comment;
  }
  // Whether it stands in a comment opener not yet told apart ("<", "<!",
  // "<!-", or "<!--" and a possible conditional prefix).
  [[nodiscard]] bool opening() const {
    return state_ == State::LessThan || state_ == State::Bang || state_ == State::BangDash ||
           state_ == State::CommentStart;
  }

  // Steps the tokenizer through chunk[0 .. 64) as step() would, byte by
  // byte, but stepping only the bytes that can change its state: between
  // them it stays as it is. With `stopAtOpeners`, stops before a '<' between
  // tags that may open a comment ("<!", and "<<" whose second '<' may) or
  // whose next byte is not in the chunk.
  MarkupWalk walk(const unsigned char* chunk, const MarkupMasks& masks, bool stopAtOpeners) {
    MarkupWalk found;
    std::int32_t position = 0;
    while (position < kChunk) {
      const std::uint64_t ahead = ~std::uint64_t{0} << position;
      // Between tags, inside them and in their quoted values, the common
      // steps are taken on the masks: a plain tag's name, a quoted value
      // after '=', the quote that closes a value. The rest, byte by byte.
      if (state_ == State::Text) {
        const std::uint64_t next = masks.less & ahead;
        const std::int32_t at = next == 0 ? kChunk : std::countr_zero(next);
        found.changeable |= bits(position, at);
        if (at == kChunk) break;
        if (stopAtOpeners && (at + 1 == kChunk || chunk[at + 1] == '!' || chunk[at + 1] == '<')) {
          found.end = at;
          return found;
        }
        found.less |= std::uint64_t{1} << at;
        position = plainTag(chunk, masks, at);
        if (position > at) {
          found.changeable |= std::uint64_t{1} << (position - 1);  // the byte that ended the name
          continue;
        }
        step('<');
        position = at + 1;
        continue;
      }
      if (state_ == State::Tag && !afterEquals_) {
        const std::uint64_t next = (masks.greater | masks.doubleQuote | masks.singleQuote | masks.equals) & ahead;
        const std::int32_t at = next == 0 ? kChunk : std::countr_zero(next);
        found.changeable |= bits(position, at);
        if (at == kChunk) break;
        const unsigned char b = chunk[at];
        position = at + 1;
        if (b == '>') {
          state_ = State::Text;
        } else if (b == '=') {
          const unsigned char quote = at + 2 < kChunk ? chunk[at + 1] : 0;
          const std::uint64_t closing = quote == 0 ? 0
                                        : (quote == '"'    ? masks.doubleQuote
                                           : quote == '\'' ? masks.singleQuote
                                                           : 0) &
                                              (~std::uint64_t{0} << (at + 2));
          if (closing != 0) {
            position = std::countr_zero(closing) + 1;  // the value, quotes and all
          } else {
            afterEquals_ = true;
          }
        }
        continue;  // a quote that follows no '=' opens no value
      }
      if (state_ == State::Quoted) {
        const std::uint64_t next = (quote_ == '"' ? masks.doubleQuote : masks.singleQuote) & ahead;
        if (next == 0) break;
        state_ = State::Tag;
        afterEquals_ = false;
        position = std::countr_zero(next) + 1;
        continue;
      }
      const std::uint64_t next = interest(masks) & ahead;
      const std::int32_t at = next == 0 ? kChunk : std::countr_zero(next);
      if (at > position) {
        const std::uint64_t run = bits(position, at);
        if (changeable()) found.changeable |= run;
        if (state_ == State::Comment) found.comment |= run;
      }
      if (at == kChunk) break;
      const std::uint64_t bit = std::uint64_t{1} << at;
      const State before = state_;
      step(chunk[at]);
      if (changeable()) found.changeable |= bit;
      if (state_ == State::Comment || (before == State::Comment && state_ == State::Text)) found.comment |= bit;
      position = at + 1;
    }
    found.end = kChunk;
    return found;
  }

  void step(unsigned char b) {
    switch (state_) {
      case State::Text:
        if (b == '<') state_ = State::LessThan;
        break;
      case State::LessThan:
        if (isAsciiLetter(b)) {
          startName(b, false);
        } else if (b == '/') {
          state_ = State::EndTagOpen;
        } else if (b == '!') {
          state_ = State::Bang;
        } else if (b == '?') {
          state_ = State::Declaration;
        } else {
          state_ = b == '<' ? State::LessThan : State::Text;  // "<<": the second '<' may open a tag
        }
        break;
      case State::Bang:
        state_ = b == '-' ? State::BangDash : declaration(b);
        break;
      case State::BangDash:
        if (b == '-') {
          state_ = State::CommentStart;
          closer_ = Closer::Start;
          prefixLength_ = 0;
          prefixes_ = (1U << std::size(kConditionalPrefixes)) - 1;
        } else {
          state_ = declaration(b);
        }
        break;
      case State::CommentStart:
        stepCommentStart(b);
        break;
      case State::Comment:
      case State::KeptComment:
        if (closes(b)) state_ = State::Text;
        break;
      case State::Declaration:
        if (b == '>') state_ = State::Text;
        break;
      case State::EndTagOpen:
        if (isAsciiLetter(b)) {
          startName(b, true);
        } else {
          state_ = b == '>' ? State::Text : State::Declaration;  // "</>" is nothing, "</3" a bogus comment
        }
        break;
      case State::TagName:
        if (isHtmlSpace(b) || b == '/' || b == '>') {
          endName(b);
        } else if (nameLength_ < sizeof name_) {
          name_[nameLength_++] = asciiLower(b);
        } else {
          nameLength_ = sizeof name_ + 1;  // longer than any verbatim element's
        }
        break;
      case State::Tag:
        stepTag(b, State::Text);
        break;
      case State::Quoted:
        if (b == quote_) {
          state_ = State::Tag;
          afterEquals_ = false;
        }
        break;
      case State::Verbatim:
        stepVerbatim(b);
        break;
      case State::Plaintext:
        break;
    }
  }

 private:
  // The HTML tokenizer's comment states after "<!--", which also close
  // "<!-->", "<!--->" and "--!>".
  enum class Closer : std::uint8_t { Start, StartDash, Body, EndDash, End, EndBang };
  enum class Phase : std::uint8_t { StartTag, StartTagQuoted, Content, NestedStartTag, EndTag };
  // The HTML tokenizer's script data states: after "<!--" a script is
  // "escaped", and a "<script" in there makes it "double escaped", where
  // "</script>" ends only the inner one. Data and Escaped end the element
  // at "</script" and a byte that ends a tag name.
  enum class Script : std::uint8_t {
    Data, DataLess, EscapeStart, EscapeStartDash, Escaped, EscapedDash, EscapedDashDash, EscapedLess,
    DoubleEscapeStart, DoubleEscaped, DoubleEscapedDash, DoubleEscapedDashDash, DoubleEscapedLess,
    DoubleEscapeEnd, EndTagOpen,
  };

  // A start or end tag whose name ends within the chunk and names no
  // verbatim element, at the '<' at chunk[at]: steps it up to and with the
  // byte that ends the name, and returns the position after that byte; or
  // returns `at` and steps nothing. Only whitespace bytes need their
  // changeable bit, and only the byte that ends the name can be one.
  std::int32_t plainTag(const unsigned char* chunk, const MarkupMasks& masks, std::int32_t at) {
    if (at + 2 >= kChunk) return at;
    const bool endTag = chunk[at + 1] == '/';
    const std::int32_t name = endTag ? at + 2 : at + 1;
    if (!isAsciiLetter(chunk[name])) return at;
    const std::uint64_t ends = (masks.space | masks.tab | masks.lf | masks.cr | masks.formFeed | masks.slash |
                                masks.greater) &
                               (~std::uint64_t{0} << name);
    if (ends == 0) return at;
    const std::int32_t end = std::countr_zero(ends);
    if (!endTag && isVerbatimName(chunk + name, end - name)) return at;
    if (chunk[end] == '>') {
      state_ = State::Text;
    } else {
      state_ = State::Tag;
      afterEquals_ = false;
    }
    return end + 1;
  }

  static bool isVerbatimName(const unsigned char* name, std::int32_t length) {
    for (const std::string_view element : kVerbatimElements) {
      if (static_cast<std::size_t>(length) != element.size()) continue;
      std::size_t i = 0;
      while (i < element.size() && asciiLower(name[i]) == static_cast<unsigned char>(element[i])) ++i;
      if (i == element.size()) return true;
    }
    return false;
  }

  // Bits from .. to-1 of a chunk (0 <= from < to <= 64).
  static std::uint64_t bits(std::int32_t from, std::int32_t to) {
    const std::uint64_t below = to == kChunk ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1U;
    return below & (~std::uint64_t{0} << from);
  }

  // The bytes of a chunk that may change the state as it is: every other
  // byte leaves it unchanged (and is stepped over by walk()).
  [[nodiscard]] std::uint64_t interest(const MarkupMasks& masks) const {
    constexpr std::uint64_t kEvery = ~std::uint64_t{0};
    const std::uint64_t quote = quote_ == '"' ? masks.doubleQuote : masks.singleQuote;
    const std::uint64_t inTag = afterEquals_ ? kEvery : masks.greater | masks.doubleQuote | masks.singleQuote | masks.equals;
    switch (state_) {
      case State::Text:
        return masks.less;
      case State::Tag:
        return inTag;
      case State::Quoted:
        return quote;
      case State::Comment:
      case State::KeptComment:
        return closer_ == Closer::Body ? masks.dash : kEvery;
      case State::Declaration:
        return masks.greater;
      case State::Verbatim:
        switch (phase_) {
          case Phase::StartTag:
            return inTag;
          case Phase::StartTagQuoted:
            return quote;
          case Phase::NestedStartTag:
          case Phase::EndTag:
            return masks.greater;
          case Phase::Content:
            if (element_ == kScript) {
              if (script_ == Script::Data) return masks.less;
              if (script_ == Script::Escaped || script_ == Script::DoubleEscaped) return masks.less | masks.dash;
              return kEvery;
            }
            return endMatch_ == 0 && startMatch_ == 0 ? masks.less : kEvery;
        }
        return kEvery;
      case State::Plaintext:
        return 0;
      default:
        return kEvery;
    }
  }

  static State declaration(unsigned char b) { return b == '>' ? State::Text : State::Declaration; }

  void startName(unsigned char b, bool endTag) {
    state_ = State::TagName;
    endTag_ = endTag;
    name_[0] = asciiLower(b);
    nameLength_ = 1;
  }

  void endName(unsigned char b) {
    std::size_t element = std::size(kVerbatimElements);
    if (!endTag_) {
      const std::string_view name(reinterpret_cast<const char*>(name_), nameLength_ <= sizeof name_ ? nameLength_ : 0);
      for (std::size_t i = 0; i < std::size(kVerbatimElements); ++i) {
        if (name == kVerbatimElements[i]) element = i;
      }
    }
    if (element == std::size(kVerbatimElements)) {
      state_ = State::Tag;
      afterEquals_ = false;
      stepTag(b, State::Text);
      return;
    }
    state_ = State::Verbatim;
    element_ = static_cast<std::uint8_t>(element);
    phase_ = Phase::StartTag;
    depth_ = 0;
    afterEquals_ = false;
    stepVerbatim(b);
  }

  // Inside a tag: a quote right after '=' (and any whitespace) opens a
  // value; '>' ends the tag.
  void stepTag(unsigned char b, State after) {
    if (b == '>') {
      state_ = after;
    } else if ((b == '"' || b == '\'') && afterEquals_) {
      quote_ = b;
      state_ = State::Quoted;
    } else if (b == '=') {
      afterEquals_ = true;
    } else if (!isHtmlSpace(b)) {
      afterEquals_ = false;
    }
  }

  bool closes(unsigned char b) {
    switch (closer_) {
      case Closer::Start:
        if (b == '>') return true;
        closer_ = b == '-' ? Closer::StartDash : Closer::Body;
        return false;
      case Closer::StartDash:
        if (b == '>') return true;
        closer_ = b == '-' ? Closer::End : Closer::Body;
        return false;
      case Closer::Body:
        if (b == '-') closer_ = Closer::EndDash;
        return false;
      case Closer::EndDash:
        closer_ = b == '-' ? Closer::End : Closer::Body;
        return false;
      case Closer::End:
        if (b == '>') return true;
        closer_ = b == '!' ? Closer::EndBang : (b == '-' ? Closer::End : Closer::Body);
        return false;
      case Closer::EndBang:
        if (b == '>') return true;
        closer_ = b == '-' ? Closer::EndDash : Closer::Body;
        return false;
    }
    return false;
  }

  // The first bytes after "<!--": a conditional comment's prefix makes it
  // kept whole; anything else an ordinary comment. The comment may also
  // close meanwhile ("<!-->").
  void stepCommentStart(unsigned char b) {
    if (closes(b)) {
      state_ = State::Text;
      return;
    }
    std::uint32_t alive = 0;
    for (std::size_t i = 0; i < std::size(kConditionalPrefixes); ++i) {
      const std::string_view prefix = kConditionalPrefixes[i];
      if (((prefixes_ >> i) & 1U) == 0 || static_cast<unsigned char>(prefix[prefixLength_]) != b) continue;
      if (prefixLength_ + 1 == prefix.size()) {
        state_ = State::KeptComment;
        return;
      }
      alive |= 1U << i;
    }
    prefixes_ = alive;
    ++prefixLength_;
    if (alive == 0) state_ = State::Comment;
  }

  // A verbatim element: its start tag (with quoted values), its content up
  // to the end tag of the same name (counting nested start tags of the
  // elements that nest), and that end tag up to its '>'.
  void stepVerbatim(unsigned char b) {
    const std::string_view name = kVerbatimElements[element_];
    switch (phase_) {
      case Phase::StartTag:
        if (b == '>') {
          startContent();
        } else if ((b == '"' || b == '\'') && afterEquals_) {
          quote_ = b;
          phase_ = Phase::StartTagQuoted;
        } else if (b == '=') {
          afterEquals_ = true;
        } else if (!isHtmlSpace(b)) {
          afterEquals_ = false;
        }
        break;
      case Phase::StartTagQuoted:
        if (b == quote_) {
          phase_ = Phase::StartTag;
          afterEquals_ = false;
        }
        break;
      case Phase::Content: {
        if (element_ == kScript) {
          stepScript(b);
          break;
        }
        // endMatch_ counts the bytes of "</name" seen, startMatch_ those of
        // "<name"; past the name, the next byte must end it.
        const bool ended = endMatch_ == name.size() + 2;
        const bool started = startMatch_ == name.size() + 1;
        if ((ended || started) && (isHtmlSpace(b) || b == '/' || b == '>')) {
          if (ended && depth_ == 0) {
            if (b == '>') {
              state_ = State::Text;
            } else {
              depth_ = -1;  // the element's own end tag: the region ends at its '>'
              phase_ = Phase::EndTag;
            }
          } else {
            depth_ = ended ? depth_ - 1 : depth_ + 1;
            phase_ = b == '>' ? Phase::Content : (ended ? Phase::EndTag : Phase::NestedStartTag);
          }
          endMatch_ = startMatch_ = 0;
          break;
        }
        const unsigned char lower = asciiLower(b);
        endMatch_ = matchNext(endMatch_, lower, true, name);
        startMatch_ = element_ < kNestingVerbatimElements ? matchNext(startMatch_, lower, false, name) : 0;
        break;
      }
      case Phase::NestedStartTag:
        if (b == '>') phase_ = Phase::Content;
        break;
      case Phase::EndTag:
        if (b == '>') {
          if (depth_ < 0) {
            state_ = State::Text;
          } else {
            phase_ = Phase::Content;
          }
        }
        break;
    }
  }

  void startContent() {
    if (element_ == kPlaintext) {
      state_ = State::Plaintext;
      return;
    }
    phase_ = Phase::Content;
    endMatch_ = startMatch_ = 0;
    script_ = Script::Data;
  }

  // One byte of a script's content, as the HTML tokenizer reads it.
  void stepScript(unsigned char b) {
    static constexpr std::string_view kName = "script";
    const unsigned char lower = asciiLower(b);
    const bool endsName = isHtmlSpace(b) || b == '/' || b == '>';
    // The letters of a tag name after "</" or "<": scriptMatch_ counts those
    // that spell "script", and goes past its length at a mismatch.
    const auto matchLetter = [&] {
      const bool next = scriptMatch_ < kName.size() && lower == static_cast<unsigned char>(kName[scriptMatch_]);
      scriptMatch_ = next ? scriptMatch_ + 1 : kName.size() + 1;
    };
    for (;;) {  // a byte that a state hands on is read again in the next
      switch (script_) {
        case Script::Data:
          if (b == '<') script_ = Script::DataLess;
          return;
        case Script::DataLess:
          if (b == '/') {
            startScriptMatch(Script::EndTagOpen, Script::Data);
          } else if (b == '!') {
            script_ = Script::EscapeStart;
          } else {
            script_ = Script::Data;
            continue;
          }
          return;
        case Script::EscapeStart:
          if (b == '-') {
            script_ = Script::EscapeStartDash;
            return;
          }
          script_ = Script::Data;
          continue;
        case Script::EscapeStartDash:
          if (b == '-') {
            script_ = Script::EscapedDashDash;
            return;
          }
          script_ = Script::Data;
          continue;
        case Script::Escaped:
        case Script::EscapedDash:
        case Script::EscapedDashDash:
          if (b == '<') {
            script_ = Script::EscapedLess;
          } else if (b == '-') {
            script_ = script_ == Script::Escaped ? Script::EscapedDash : Script::EscapedDashDash;
          } else if (b == '>' && script_ == Script::EscapedDashDash) {
            script_ = Script::Data;
          } else {
            script_ = Script::Escaped;
          }
          return;
        case Script::EscapedLess:
          if (b == '/') {
            startScriptMatch(Script::EndTagOpen, Script::Escaped);
            return;
          }
          if (isAsciiLetter(b)) {
            startScriptMatch(Script::DoubleEscapeStart, Script::Escaped);
            continue;
          }
          script_ = Script::Escaped;
          continue;
        case Script::DoubleEscapeStart:
        case Script::DoubleEscapeEnd:
          if (isAsciiLetter(b)) {
            matchLetter();
            return;
          }
          if (endsName) {
            const bool named = scriptMatch_ == kName.size();
            if (script_ == Script::DoubleEscapeStart) {
              script_ = named ? Script::DoubleEscaped : Script::Escaped;
            } else {
              script_ = named ? Script::Escaped : Script::DoubleEscaped;
            }
            return;
          }
          script_ = script_ == Script::DoubleEscapeStart ? Script::Escaped : Script::DoubleEscaped;
          continue;
        case Script::DoubleEscaped:
        case Script::DoubleEscapedDash:
        case Script::DoubleEscapedDashDash:
          if (b == '<') {
            script_ = Script::DoubleEscapedLess;
          } else if (b == '-') {
            script_ = script_ == Script::DoubleEscaped ? Script::DoubleEscapedDash : Script::DoubleEscapedDashDash;
          } else if (b == '>' && script_ == Script::DoubleEscapedDashDash) {
            script_ = Script::Data;
          } else {
            script_ = Script::DoubleEscaped;
          }
          return;
        case Script::DoubleEscapedLess:
          if (b == '/') {
            startScriptMatch(Script::DoubleEscapeEnd, Script::DoubleEscaped);
            return;
          }
          script_ = Script::DoubleEscaped;
          continue;
        case Script::EndTagOpen:
          if (isAsciiLetter(b)) {
            matchLetter();
            return;
          }
          if (endsName && scriptMatch_ == kName.size()) {
            // The script's end tag: the region ends at its '>'.
            if (b == '>') {
              state_ = State::Text;
            } else {
              depth_ = -1;
              phase_ = Phase::EndTag;
            }
            return;
          }
          script_ = scriptReturn_;
          continue;
      }
    }
  }

  void startScriptMatch(Script state, Script back) {
    script_ = state;
    scriptReturn_ = back;
    scriptMatch_ = 0;
  }

  // The next state of a matcher of "</name" (`end`) or "<name" in the
  // content, given the byte after `matched` bytes of it.
  static std::size_t matchNext(std::size_t matched, unsigned char lower, bool end, std::string_view name) {
    const std::size_t lead = end ? 2 : 1;
    const auto want = [&](std::size_t at) -> unsigned char {
      if (at == 0) return '<';
      if (end && at == 1) return '/';
      return static_cast<unsigned char>(name[at - lead]);
    };
    if (matched < name.size() + lead && lower == want(matched)) return matched + 1;
    return lower == '<' ? 1 : 0;
  }

  State state_ = State::Text;
  // Tag names: the first bytes, lower case, enough for the verbatim ones.
  unsigned char name_[9] = {};
  std::size_t nameLength_ = 0;
  bool endTag_ = false;
  bool afterEquals_ = false;
  unsigned char quote_ = 0;
  Closer closer_ = Closer::Start;
  std::size_t prefixLength_ = 0;
  std::uint32_t prefixes_ = 0;
  std::uint8_t element_ = 0;
  Phase phase_ = Phase::StartTag;
  std::int32_t depth_ = 0;
  std::size_t endMatch_ = 0;
  std::size_t startMatch_ = 0;
  Script script_ = Script::Data;
  Script scriptReturn_ = Script::Data;
  std::size_t scriptMatch_ = 0;
};

}  // namespace pagefilter::detail
