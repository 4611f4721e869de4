// How the rendering-safe profile reads a page: the HTML tokenizer's own
// states, and as much of the tree builder as decides which of them a start
// tag switches to, so that each byte is known for what the browser takes it:
// text, part of a tag, part of a comment, or something to keep as it is.
//
// - Text is character data in HTML content. Its white space renders as one
//   space: a run may shrink, but not vanish where it separates two words.
// - Inside a tag, outside its attribute values, white space only separates.
// - A comment renders nothing; an ordinary one may go. Some stay: those that
//   hold a conditional comment ("<!--[if", "<!--<![endif]", "<!--!"), one
//   whose removal would join its neighbours into new markup (after a '<'
//   that is text, or inside a character reference such as "&l<!-- -->t;"),
//   and one right after a <pre> or <listing> start tag (whose first line
//   break would otherwise be dropped by the parser).
// - Everything else is kept as it stands: attribute values, the contents of
//   raw text and escapable raw text elements (script, style, xmp, iframe,
//   noembed, noframes, noscript; textarea, title) and of plaintext, the text
//   of pre, listing, textarea and output, all of SVG and MathML content,
//   declarations, bogus comments and CDATA sections.
//
// The tokenizer follows the standard's states byte by byte, attribute names
// and unquoted values included, so that an odd attribute ("<a ="  b=c>")
// cannot put it out of step with the browser. A region it cannot end where
// the browser does (an end tag of an ancestor that closes an SVG element,
// say) ends later, which keeps more bytes: never fewer.
#pragma once

#include <cstdint>

#include "core/markup_masks.h"
#include "safe/element_names.h"

namespace pagefilter::detail {

enum class ByteClass : std::uint8_t {
  Text,     // character data in HTML content, outside the elements that keep their white space
  Tag,      // inside a tag, outside its attribute values (the '<' of a tag included)
  Comment,  // an ordinary comment, from the byte that makes it one to its closing '>'
  Kept,     // everything else
};

// What walking a chunk found, as masks over its bytes: bit i tells the
// class of byte i.
struct ChunkClasses {
  std::uint64_t text = 0;
  std::uint64_t tag = 0;
  std::uint64_t comment = 0;
  std::uint64_t less = 0;  // a '<' stepped in the data state of HTML content
  std::int32_t end = 0;    // the bytes stepped: the chunk, or up to where the walk was asked to stop
};

class HtmlTokenizer {
 public:
  static constexpr std::int32_t kChunk = 64;

  enum class State : std::uint8_t {
    Data,
    TagOpen,               // "<"
    EndTagOpen,            // "</"
    TagName,               // "<name", "</name"
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    DoubleQuotedValue,
    SingleQuotedValue,
    UnquotedValue,
    AfterQuotedValue,
    SelfClosingStartTag,
    MarkupDeclaration,     // "<!", "<!-", "<![CDATA" as far as it goes
    BogusComment,          // "<?", "</3", "<!x", "<!DOCTYPE": up to the next '>'
    Comment,               // "<!--" up to the '>' that closes it
    CdataSection,          // in SVG or MathML content: up to "]]>"
    RawText,               // raw text and escapable raw text, up to the element's end tag
    ScriptData,            // a script, with its escaped and double-escaped states
    PlainText,             // to the end of the page
  };

  // A comment is kept whole or is an ordinary one; until the bytes after
  // "<!--" tell, it is undecided.
  enum class CommentKind : std::uint8_t { Undecided, Ordinary, Kept };

  // Steps one byte and returns its class.
  ByteClass step(unsigned char b);

  // Steps chunk[0 .. 64) as step() would, byte by byte, but stepping only
  // the bytes that can change the state or need to be seen: between them it
  // stays as it is. With `stopAtOpeners`, stops before a '<' in the data
  // state of HTML content that may open a comment ("<!", and "<<" whose
  // second '<' may) or whose next byte is not in the chunk.
  ChunkClasses walk(const unsigned char* chunk, const MarkupMasks& masks, bool stopAtOpeners);

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] CommentKind commentKind() const { return commentKind_; }
  // In a comment, any kind, any of its states.
  [[nodiscard]] bool inComment() const { return state_ == State::Comment; }
  // Whether the state is one in which a '<' of HTML content may yet open a
  // comment: "<", "<!", "<!-", or "<!--" with its kind undecided.
  [[nodiscard]] bool opening() const {
    return !keptOnly() &&
           (state_ == State::TagOpen || (state_ == State::MarkupDeclaration && markup_ <= 1) ||
            (state_ == State::Comment && commentKind_ == CommentKind::Undecided));
  }
  // Whether everything is kept as it stands whatever the state: SVG or
  // MathML content, a select, or a page the tokenizer gave up following.
  [[nodiscard]] bool keptOnly() const { return foreign_ > 0 || selects_ > 0 || givenUp_; }
  // In the data state of HTML content, outside the elements that keep their
  // white space: where a byte is text.
  [[nodiscard]] bool inText() const { return state_ == State::Data && !keptOnly() && !inKeptText(); }
  // After the '>' or the byte that ended the name of a tag: its name's
  // flags (ElementFlag) and whether it was an end tag. Valid from the end of
  // the name on.
  [[nodiscard]] std::uint32_t tagFlags() const { return tagFlags_; }
  // Whether the last byte of data was a CR, which decides whether a comment
  // right after it stays. A stage that drops the tabs after a CR sets it
  // back: for the stage after it, the CR is right before what follows.
  [[nodiscard]] bool dataAfterCr() const { return dataAfterCr_; }
  void setDataAfterCr(bool afterCr) { dataAfterCr_ = afterCr; }
  [[nodiscard]] bool endTag() const { return endTag_; }

  // Whether two read the rest of any page alike: the state, and what it
  // and the open elements keep; not what is left of tags already ended.
  friend bool operator==(const HtmlTokenizer& a, const HtmlTokenizer& b);

 private:
  enum class Closer : std::uint8_t { Start, StartDash, Body, EndDash, End, EndBang };
  enum class Script : std::uint8_t {
    Data, Less, EscapeStart, EscapeStartDash, Escaped, EscapedDash, EscapedDashDash, EscapedLess,
    DoubleEscapeStart, DoubleEscaped, DoubleEscapedDash, DoubleEscapedDashDash, DoubleEscapedLess,
    DoubleEscapeEnd, EndTagOpen,
  };

  // The elements open that decide how what follows is read, innermost
  // last: in HTML content, pre, listing, output and select (whose text is
  // kept) and the elements that bound a scope or hold table text; SVG and
  // MathML roots, and their integration points (foreignObject, desc, title;
  // mi, mo, mn, ms, mtext; annotation-xml holding HTML), inside which every
  // HTML element is, so that an end tag ends only the element it names.
  enum class Open : std::uint8_t { Html, Svg, Math, Integration };
  struct OpenElement {
    element_names::Key name;  // length 0 for a name too long to tell apart
    std::uint32_t flags = 0;
    Open kind = Open::Html;
    friend bool operator==(const OpenElement&, const OpenElement&) = default;
  };
  static constexpr std::int32_t kMaxOpen = 24;

  [[nodiscard]] ByteClass classNow() const;
  [[nodiscard]] bool inKeptText() const { return keptText_ > 0; }
  // SVG or MathML content outside an integration point: the innermost
  // element tracked is a root.
  [[nodiscard]] bool inForeign() const {
    return openCount_ > 0 && (open_[openCount_ - 1].kind == Open::Svg || open_[openCount_ - 1].kind == Open::Math);
  }
  // The mask of the bytes that may change the state as it is.
  [[nodiscard]] std::uint64_t interest(const MarkupMasks& masks) const;
  std::int32_t plainSpan(const unsigned char* chunk, const MarkupMasks& masks, std::int32_t from, bool stopAtOpeners,
                         ChunkClasses& found);
  void openTagAtEnd(const unsigned char* chunk, const MarkupMasks& masks, std::int32_t open, std::uint64_t values,
                    std::uint64_t quotes, std::uint64_t unquoted, bool doubleQuotes);
  std::int32_t plainTagRest(const MarkupMasks& masks, std::int32_t from,
                            ChunkClasses& found);

  void stepData(unsigned char b);
  void stepTagOpen(unsigned char b);
  void stepEndTagOpen(unsigned char b);
  void stepTagName(unsigned char b);
  void stepBeforeAttributeName(unsigned char b);
  void stepAttributeName(unsigned char b);
  void stepAfterAttributeName(unsigned char b);
  void stepBeforeAttributeValue(unsigned char b);
  void stepUnquotedValue(unsigned char b);
  void stepAfterQuotedValue(unsigned char b);
  void stepSelfClosing(unsigned char b);
  void stepMarkupDeclaration(unsigned char b);
  void stepComment(unsigned char b);
  void stepCdata(unsigned char b);
  void stepRawText(unsigned char b);
  void stepScript(unsigned char b);

  // A new tag: what the one before it left is cleared.
  void beginTag(bool endTag);
  void startTagName(unsigned char b, bool endTag);
  void appendName(unsigned char b);
  // A name from its first byte: name_ and nameLength_ as appendName leaves
  // them for chunk[from .. to), within the chunk.
  void takeName(const unsigned char* chunk, std::int32_t from, std::int32_t to);
  // inReference_ after chunk[from .. end), a range that ends in the data
  // state, whose bytes in data are the bits of `data`.
  void settleReference(const unsigned char* chunk, const MarkupMasks& masks, std::int32_t from, std::int32_t end,
                       std::uint64_t data);
  void endName();
  void startAttribute(unsigned char b);
  void appendAttribute(unsigned char b);
  void attributeNameEnded();
  void appendValue(unsigned char b);
  void valueEnded();
  // The tag is complete: the tree builder's part.
  void emitTag();
  void startTag();
  void htmlStartTag();
  void endTagEmitted();
  void htmlEndTag();
  void push(Open kind, std::uint32_t flags);
  void pop();
  // The roots of SVG or MathML content, up to the integration point or
  // HTML element that holds them: what a tag that leaves it closes.
  void popForeign();
  void startComment();
  void closeComment();
  void startBogus(unsigned char b);
  void toData();

  State state_ = State::Data;
  // The tag being read.
  bool endTag_ = false;
  bool selfClosing_ = false;
  unsigned char name_[16] = {};
  std::uint8_t nameLength_ = 0;  // past 16: longer than any name looked up
  std::uint32_t tagFlags_ = 0;
  // In SVG and MathML content, two tags depend on their attributes: a
  // <font> leaves it with a color, face or size attribute, and an
  // <annotation-xml> holds HTML with encoding="text/html" or
  // "application/xhtml+xml". Their attribute names (and that value) are
  // read; no other tag's are.
  bool watchAttributes_ = false;
  bool watchValue_ = false;
  bool fontBreaksOut_ = false;
  bool holdsHtml_ = false;
  unsigned char attribute_[8] = {};
  std::uint8_t attributeLength_ = 0;
  unsigned char value_[21] = {};
  std::uint8_t valueLength_ = 0;
  // "<!": 0; "<!-": 1; "<![", "<![C" ... "<![CDATA": 2 to 8.
  std::uint8_t markup_ = 0;
  // A comment: its closing states, its kind and, while undecided, which
  // conditional prefixes still match and how many of their bytes.
  Closer closer_ = Closer::Start;
  CommentKind commentKind_ = CommentKind::Undecided;
  std::uint8_t prefixes_ = 0;
  std::uint8_t prefixLength_ = 0;
  std::uint8_t brackets_ = 0;  // "]" and "]]" of a CDATA section's end
  // Raw text: its element's name, and how much of "</name" has been seen.
  unsigned char rawName_[16] = {};
  std::uint8_t rawNameLength_ = 0;
  std::uint8_t rawMatch_ = 0;
  Script script_ = Script::Data;
  Script scriptReturn_ = Script::Data;
  std::uint8_t scriptMatch_ = 0;
  // The tree builder's part.
  OpenElement open_[kMaxOpen] = {};
  std::int32_t openCount_ = 0;
  std::int32_t foreign_ = 0;    // SVG and MathML roots among them
  std::int32_t keptText_ = 0;   // pre, listing and output among them
  std::int32_t selects_ = 0;    // select among them: what it holds, parsers read differently
  bool givenUp_ = false;        // more open than kMaxOpen: everything after is kept
  element_names::Key nameKey_;  // of the tag being read, from the end of its name
  // What decides whether a comment that starts here may go: a <pre> or
  // <listing> start tag just before it (and only comments since), a '<'
  // that is text just before it, a character reference it would complete,
  // a CR just before it.
  bool afterPreStart_ = false;
  bool lessIsAfterLess_ = false;
  bool lessInReference_ = false;
  bool dataAfterCr_ = false;  // the last byte of data was a CR, which an LF after a comment would pair with
  bool lessAfterCr_ = false;
  bool inReference_ = false;  // the data so far ends in "&" and letters, digits or '#'
};

}  // namespace pagefilter::detail
