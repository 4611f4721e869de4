#include "safe/html_tokenizer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <bit>
#include <cstring>
#include <string_view>

#include "core/ascii.h"
#include "safe/chunk_bits.h"

namespace pagefilter::detail {

namespace {

// The elements of HTML content whose text is kept.
constexpr std::uint32_t kKeptText = kPre | kListing | kOutput;
// Those followed in HTML content: whose text is kept, and those that bound
// an end tag's scope or hold a table's text.
constexpr std::uint32_t kTracked = kKeptText | kSelect | kScopeBoundary | kTableContext;


// The prefixes after "<!--" that make a conditional comment, kept whole.
constexpr std::string_view kConditionalPrefixes[] = {"[if", "<![endif]", "!"};

// What may continue a character reference after its '&'.
constexpr bool continuesReference(unsigned char b) {
  return ascii::isAlpha(b) || (b >= '0' && b <= '9') || b == '#';
}

// The bytes of a chunk that, by its masks, cannot continue a character
// reference (the '&' that begins one among them).
constexpr std::uint64_t endsReference(const MarkupMasks& masks) {
  return masks.less | masks.greater | masks.doubleQuote | masks.singleQuote | masks.equals | masks.dash |
         masks.space | masks.tab | masks.cr | masks.lf | masks.slash | masks.formFeed | masks.ampersand;
}

}  // namespace

bool operator==(const HtmlTokenizer& a, const HtmlTokenizer& b) {
  using State = HtmlTokenizer::State;
  const auto bytes = [](const unsigned char* x, const unsigned char* y, std::size_t xLength, std::size_t yLength,
                        std::size_t room) {
    return xLength == yLength && std::equal(x, x + std::min(xLength, room), y);
  };
  if (a.state_ != b.state_ || a.givenUp_ != b.givenUp_ || a.openCount_ != b.openCount_ ||
      !std::equal(a.open_, a.open_ + a.openCount_, b.open_) || a.afterPreStart_ != b.afterPreStart_ ||
      a.inReference_ != b.inReference_ || a.dataAfterCr_ != b.dataAfterCr_) {
    return false;
  }
  switch (a.state_) {
    case State::Data:
    case State::PlainText:
    case State::BogusComment:
      return true;
    case State::TagOpen:
    case State::EndTagOpen:
    case State::MarkupDeclaration:
      return a.markup_ == b.markup_ && a.lessIsAfterLess_ == b.lessIsAfterLess_ &&
             a.lessInReference_ == b.lessInReference_ && a.lessAfterCr_ == b.lessAfterCr_;
    case State::Comment:
      return a.closer_ == b.closer_ && a.commentKind_ == b.commentKind_ &&
             (a.commentKind_ != HtmlTokenizer::CommentKind::Undecided ||
              (a.prefixes_ == b.prefixes_ && a.prefixLength_ == b.prefixLength_));
    case State::CdataSection:
      return a.brackets_ == b.brackets_;
    case State::RawText:
      return a.rawMatch_ == b.rawMatch_ &&
             bytes(a.rawName_, b.rawName_, a.rawNameLength_, b.rawNameLength_, sizeof a.rawName_);
    case State::ScriptData:
      return a.script_ == b.script_ && a.scriptReturn_ == b.scriptReturn_ && a.scriptMatch_ == b.scriptMatch_;
    default:  // inside a tag
      return a.endTag_ == b.endTag_ && a.selfClosing_ == b.selfClosing_ && a.tagFlags_ == b.tagFlags_ &&
             bytes(a.name_, b.name_, a.nameLength_, b.nameLength_, sizeof a.name_) &&
             a.watchAttributes_ == b.watchAttributes_ && a.watchValue_ == b.watchValue_ &&
             a.fontBreaksOut_ == b.fontBreaksOut_ && a.holdsHtml_ == b.holdsHtml_ &&
             (!a.watchAttributes_ ||
              bytes(a.attribute_, b.attribute_, a.attributeLength_, b.attributeLength_, sizeof a.attribute_)) &&
             (!a.watchValue_ || bytes(a.value_, b.value_, a.valueLength_, b.valueLength_, sizeof a.value_));
  }
}

ByteClass HtmlTokenizer::classNow() const {
  if (keptOnly()) return ByteClass::Kept;
  switch (state_) {
    case State::Data:
      return inKeptText() ? ByteClass::Kept : ByteClass::Text;
    case State::TagOpen:
    case State::EndTagOpen:
    case State::TagName:
    case State::BeforeAttributeName:
    case State::AttributeName:
    case State::AfterAttributeName:
    case State::BeforeAttributeValue:
    case State::UnquotedValue:
    case State::AfterQuotedValue:
    case State::SelfClosingStartTag:
      return ByteClass::Tag;
    case State::Comment:
      return commentKind_ == CommentKind::Ordinary ? ByteClass::Comment : ByteClass::Kept;
    default:
      return ByteClass::Kept;
  }
}

ByteClass HtmlTokenizer::step(unsigned char b) {
  if (givenUp_) return ByteClass::Kept;
  const State before = state_;
  const bool ordinaryComment = before == State::Comment && commentKind_ != CommentKind::Kept && !keptOnly();
  switch (state_) {
    case State::Data: stepData(b); break;
    case State::TagOpen: stepTagOpen(b); break;
    case State::EndTagOpen: stepEndTagOpen(b); break;
    case State::TagName: stepTagName(b); break;
    case State::BeforeAttributeName: stepBeforeAttributeName(b); break;
    case State::AttributeName: stepAttributeName(b); break;
    case State::AfterAttributeName: stepAfterAttributeName(b); break;
    case State::BeforeAttributeValue: stepBeforeAttributeValue(b); break;
    case State::DoubleQuotedValue:
    case State::SingleQuotedValue:
      if (b == (state_ == State::DoubleQuotedValue ? '"' : '\'')) {
        valueEnded();
        state_ = State::AfterQuotedValue;
      } else {
        appendValue(b);
      }
      break;
    case State::UnquotedValue: stepUnquotedValue(b); break;
    case State::AfterQuotedValue: stepAfterQuotedValue(b); break;
    case State::SelfClosingStartTag: stepSelfClosing(b); break;
    case State::MarkupDeclaration: stepMarkupDeclaration(b); break;
    case State::BogusComment:
      if (b == '>') toData();
      break;
    case State::Comment: stepComment(b); break;
    case State::CdataSection: stepCdata(b); break;
    case State::RawText: stepRawText(b); break;
    case State::ScriptData: stepScript(b); break;
    case State::PlainText: break;
  }
  // The byte that closes a tag, a comment or a declaration belongs to it,
  // whatever it leads to.
  const bool content = state_ == State::Data || state_ == State::RawText || state_ == State::ScriptData ||
                       state_ == State::PlainText;
  if (content && state_ != before && before != State::Data && before != State::TagOpen) {
    if (keptOnly()) return ByteClass::Kept;
    if (ordinaryComment) return ByteClass::Comment;  // "<!-->" closes an undecided one at once
    return before >= State::TagName && before <= State::SelfClosingStartTag && before != State::DoubleQuotedValue &&
                   before != State::SingleQuotedValue
               ? ByteClass::Tag
               : ByteClass::Kept;
  }
  return classNow();
}

void HtmlTokenizer::toData() {
  state_ = State::Data;
  inReference_ = false;
  dataAfterCr_ = false;
}

void HtmlTokenizer::stepData(unsigned char b) {
  if (b == '<') {
    state_ = State::TagOpen;
    lessIsAfterLess_ = false;
    lessInReference_ = inReference_;
    lessAfterCr_ = dataAfterCr_;
    return;
  }
  afterPreStart_ = false;
  inReference_ = b == '&' || (inReference_ && continuesReference(b));
  dataAfterCr_ = b == '\r';
}

void HtmlTokenizer::stepTagOpen(unsigned char b) {
  if (b == '!') {
    state_ = State::MarkupDeclaration;
    markup_ = 0;
    return;
  }
  afterPreStart_ = false;
  if (b == '/') {
    state_ = State::EndTagOpen;
  } else if (ascii::isAlpha(b)) {
    startTagName(b, false);
  } else if (b == '?') {
    startBogus(b);
  } else if (b == '<') {
    // The first '<' is text; the second may open a tag.
    inReference_ = false;
    lessIsAfterLess_ = true;
    lessInReference_ = false;
    lessAfterCr_ = false;
  } else {
    // The '<' is text, and so is this byte.
    state_ = State::Data;
    inReference_ = false;
    stepData(b);
  }
}

void HtmlTokenizer::stepEndTagOpen(unsigned char b) {
  if (ascii::isAlpha(b)) {
    startTagName(b, true);
  } else if (b == '>') {
    toData();  // "</>" is nothing at all
  } else {
    startBogus(b);  // "</3": a bogus comment
  }
}

void HtmlTokenizer::startBogus(unsigned char b) {
  afterPreStart_ = false;
  state_ = State::BogusComment;
  if (b == '>') toData();
}

void HtmlTokenizer::beginTag(bool endTag) {
  endTag_ = endTag;
  selfClosing_ = false;
  watchAttributes_ = false;
  watchValue_ = false;
  fontBreaksOut_ = false;
  holdsHtml_ = false;
  tagFlags_ = 0;
  nameLength_ = 0;
}

void HtmlTokenizer::startTagName(unsigned char b, bool endTag) {
  state_ = State::TagName;
  beginTag(endTag);
  appendName(b);
}

void HtmlTokenizer::appendName(unsigned char b) {
  if (nameLength_ < sizeof name_) {
    name_[nameLength_] = ascii::lower(b);
  }
  if (nameLength_ <= sizeof name_) ++nameLength_;
}

void HtmlTokenizer::settleReference(const unsigned char* chunk, const MarkupMasks& masks, std::int32_t from,
                                    std::int32_t end, std::uint64_t data) {
  // With no '&' in the data and a byte in the range that ends a reference,
  // the data ends in none; the walk back over its last bytes (whose length
  // no branch predicts) is left for the rest.
  const std::uint64_t range = bitRange(from, end);
  if ((masks.ampersand & data & range) == 0 && (((~data & range) != 0) || (endsReference(masks) & range) != 0)) {
    inReference_ = false;
    return;
  }
  std::int32_t k = end - 1;
  while (k >= from && continuesReference(chunk[k]) && ((data >> k) & 1U) != 0) --k;
  if (k >= from) inReference_ = chunk[k] == '&' && ((data >> k) & 1U) != 0;
}

void HtmlTokenizer::takeName(const unsigned char* chunk, std::int32_t from, std::int32_t to) {
  nameLength_ = 0;
  if (to - from > 8 || from > kChunk - 8) {
    for (std::int32_t k = from; k < to; ++k) appendName(chunk[k]);
    return;
  }
  // Eight bytes at once, without a loop whose length no branch predictor
  // knows. The bytes after the name do not count.
  std::uint64_t word = 0;
  std::memcpy(&word, chunk + from, sizeof word);
  word = ascii::lowerEight(word);
  std::memcpy(name_, &word, sizeof word);
  nameLength_ = static_cast<std::uint8_t>(to - from);
}

void HtmlTokenizer::endName() {
  if (nameLength_ <= sizeof name_) {
    nameKey_ = element_names::keyOfBuffer(name_, nameLength_);
    tagFlags_ = element_names::flagsOf(nameKey_);
  } else {
    nameKey_ = {};
    tagFlags_ = 0;
  }
  // The names watched are rare: they are tested first.
  watchAttributes_ = (tagFlags_ & (kFont | kAnnotationXml)) != 0 && !endTag_ && inForeign();
}

void HtmlTokenizer::stepTagName(unsigned char b) {
  if (ascii::isHtmlSpace(b)) {
    endName();
    state_ = State::BeforeAttributeName;
  } else if (b == '/') {
    endName();
    state_ = State::SelfClosingStartTag;
  } else if (b == '>') {
    endName();
    emitTag();
  } else {
    appendName(b);
  }
}

void HtmlTokenizer::startAttribute(unsigned char b) {
  state_ = State::AttributeName;
  attributeLength_ = 0;
  stepAttributeName(b);
}

void HtmlTokenizer::stepBeforeAttributeName(unsigned char b) {
  if (ascii::isHtmlSpace(b)) return;
  if (b == '/') {
    state_ = State::SelfClosingStartTag;
  } else if (b == '>') {
    emitTag();
  } else {
    // Anything else starts a name, '=' included ("<a =x>" has an attribute
    // named "=x").
    state_ = State::AttributeName;
    attributeLength_ = 0;
    appendAttribute(b);
  }
}

void HtmlTokenizer::appendAttribute(unsigned char b) {
  if (!watchAttributes_) return;
  watchValue_ = false;
  if (attributeLength_ < sizeof attribute_) attribute_[attributeLength_] = ascii::lower(b);
  if (attributeLength_ <= sizeof attribute_) ++attributeLength_;
}

void HtmlTokenizer::attributeNameEnded() {
  if (!watchAttributes_) return;
  const std::string_view name(reinterpret_cast<const char*>(attribute_),
                              attributeLength_ <= sizeof attribute_ ? attributeLength_ : 0);
  if ((tagFlags_ & kFont) != 0 && (name == "color" || name == "face" || name == "size")) fontBreaksOut_ = true;
  watchValue_ = (tagFlags_ & kAnnotationXml) != 0 && name == "encoding";
  valueLength_ = 0;
}

void HtmlTokenizer::appendValue(unsigned char b) {
  if (!watchValue_) return;
  if (valueLength_ < sizeof value_) value_[valueLength_] = ascii::lower(b);
  if (valueLength_ <= sizeof value_) ++valueLength_;
}

void HtmlTokenizer::valueEnded() {
  if (!watchValue_) return;
  const std::string_view value(reinterpret_cast<const char*>(value_),
                               valueLength_ <= sizeof value_ ? valueLength_ : 0);
  holdsHtml_ = value == "text/html" || value == "application/xhtml+xml";
  watchValue_ = false;
}

void HtmlTokenizer::stepAttributeName(unsigned char b) {
  const bool ends = ascii::isHtmlSpace(b) || b == '/' || b == '>' || b == '=';
  if (!ends) {
    appendAttribute(b);  // '"', '\'' and '<' are part of the name too
    return;
  }
  attributeNameEnded();
  if (ascii::isHtmlSpace(b)) {
    state_ = State::AfterAttributeName;
  } else if (b == '/') {
    state_ = State::SelfClosingStartTag;
  } else if (b == '>') {
    emitTag();
  } else {
    state_ = State::BeforeAttributeValue;
  }
}

void HtmlTokenizer::stepAfterAttributeName(unsigned char b) {
  if (ascii::isHtmlSpace(b)) return;
  if (b == '/') {
    state_ = State::SelfClosingStartTag;
  } else if (b == '=') {
    state_ = State::BeforeAttributeValue;
  } else if (b == '>') {
    emitTag();
  } else {
    startAttribute(b);
  }
}

void HtmlTokenizer::stepBeforeAttributeValue(unsigned char b) {
  if (ascii::isHtmlSpace(b)) return;
  if (b == '"') {
    state_ = State::DoubleQuotedValue;
  } else if (b == '\'') {
    state_ = State::SingleQuotedValue;
  } else if (b == '>') {
    emitTag();
  } else {
    state_ = State::UnquotedValue;  // '=', '<', '`' and quotes later on are part of it
    appendValue(b);
  }
}

void HtmlTokenizer::stepUnquotedValue(unsigned char b) {
  if (ascii::isHtmlSpace(b)) {
    valueEnded();
    state_ = State::BeforeAttributeName;
  } else if (b == '>') {
    valueEnded();
    emitTag();
  } else {
    appendValue(b);
  }
}

void HtmlTokenizer::stepAfterQuotedValue(unsigned char b) {
  if (ascii::isHtmlSpace(b)) {
    state_ = State::BeforeAttributeName;
  } else if (b == '/') {
    state_ = State::SelfClosingStartTag;
  } else if (b == '>') {
    emitTag();
  } else {
    stepBeforeAttributeName(b);  // "a="x"b": b starts the next attribute
  }
}

void HtmlTokenizer::stepSelfClosing(unsigned char b) {
  if (b == '>') {
    selfClosing_ = true;
    emitTag();
  } else {
    state_ = State::BeforeAttributeName;
    stepBeforeAttributeName(b);
  }
}

void HtmlTokenizer::stepMarkupDeclaration(unsigned char b) {
  static constexpr std::string_view kCdata = "[CDATA[";
  if (markup_ == 0 && b == '-') {
    markup_ = 1;
  } else if (markup_ == 1 && b == '-') {
    startComment();
  } else if (markup_ == 0 && b == '[' && inForeign()) {
    markup_ = 2;
  } else if (markup_ >= 2 && b == static_cast<unsigned char>(kCdata[markup_ - 1])) {
    if (++markup_ == kCdata.size() + 1) {
      state_ = State::CdataSection;
      brackets_ = 0;
    }
  } else {
    startBogus(b);  // "<!DOCTYPE", "<!x", "<!-x", "<![x": up to the next '>'
  }
}

void HtmlTokenizer::startComment() {
  state_ = State::Comment;
  closer_ = Closer::Start;
  // A comment whose removal would leave new markup behind, or after which
  // the parser would read a line break differently (one after a CR, that
  // an LF would pair with), stays; so does one in a table's text, which
  // keeps the white space after it from moving out of the table with the
  // text before it.
  const bool inTable = foreign_ == 0 && openCount_ > 0 && (open_[openCount_ - 1].flags & kTableContext) != 0;
  if (keptOnly() || lessIsAfterLess_ || lessInReference_ || afterPreStart_ || lessAfterCr_ || inTable) {
    commentKind_ = CommentKind::Kept;
    return;
  }
  commentKind_ = CommentKind::Undecided;
  prefixes_ = (1U << std::size(kConditionalPrefixes)) - 1U;
  prefixLength_ = 0;
}

void HtmlTokenizer::stepComment(unsigned char b) {
  // The standard's comment states: "<!-->" and "<!--->" close at once, and
  // so do "-->" and "--!>"; nothing else does.
  bool closes = false;
  switch (closer_) {
    case Closer::Start:
      closes = b == '>';
      closer_ = b == '-' ? Closer::StartDash : Closer::Body;
      break;
    case Closer::StartDash:
      closes = b == '>';
      closer_ = b == '-' ? Closer::End : Closer::Body;
      break;
    case Closer::Body:
      if (b == '-') closer_ = Closer::EndDash;
      break;
    case Closer::EndDash:
      closer_ = b == '-' ? Closer::End : Closer::Body;
      break;
    case Closer::End:
      closes = b == '>';
      closer_ = b == '!' ? Closer::EndBang : (b == '-' ? Closer::End : Closer::Body);
      break;
    case Closer::EndBang:
      closes = b == '>';
      closer_ = b == '-' ? Closer::EndDash : Closer::Body;
      break;
  }
  if (closes) {
    // Back to the data state; a comment kept after a <pre> start tag leaves
    // the next one as close to that tag as it was.
    state_ = State::Data;
    inReference_ = false;
    return;
  }
  if (commentKind_ != CommentKind::Undecided) return;
  std::uint8_t alive = 0;
  for (std::size_t i = 0; i < std::size(kConditionalPrefixes); ++i) {
    const std::string_view prefix = kConditionalPrefixes[i];
    if (((prefixes_ >> i) & 1U) == 0 || static_cast<unsigned char>(prefix[prefixLength_]) != b) continue;
    if (prefixLength_ + 1U == prefix.size()) {
      commentKind_ = CommentKind::Kept;
      return;
    }
    alive = static_cast<std::uint8_t>(alive | (1U << i));
  }
  prefixes_ = alive;
  ++prefixLength_;
  if (alive == 0) commentKind_ = CommentKind::Ordinary;
}

void HtmlTokenizer::stepCdata(unsigned char b) {
  if (b == ']') {
    if (brackets_ < 2) ++brackets_;
  } else if (b == '>' && brackets_ == 2) {
    toData();
  } else {
    brackets_ = 0;
  }
}

void HtmlTokenizer::stepRawText(unsigned char b) {
  // rawMatch_: 0 in the text, 1 after '<', 2 after "</", then 2 + the
  // letters of the element's name matched so far.
  if (rawMatch_ >= 2) {
    const std::size_t matched = rawMatch_ - 2U;
    if (matched < rawNameLength_ && ascii::lower(b) == rawName_[matched]) {
      ++rawMatch_;
      return;
    }
    if (matched == rawNameLength_ && (ascii::isHtmlSpace(b) || b == '/' || b == '>')) {
      // The element's end tag, read on as any tag is.
      rawMatch_ = 0;
      endTag_ = true;
      selfClosing_ = false;
      nameKey_ = element_names::keyOfBuffer(rawName_, rawNameLength_);
      tagFlags_ = element_names::flagsOf(nameKey_);
      state_ = b == '>' ? State::Data : (b == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName);
      if (b == '>') emitTag();
      return;
    }
    rawMatch_ = 0;
  } else if (rawMatch_ == 1) {
    rawMatch_ = 0;
    if (b == '/') {
      rawMatch_ = 2;
      return;
    }
  }
  if (b == '<') rawMatch_ = 1;
}

void HtmlTokenizer::stepScript(unsigned char b) {
  static constexpr std::string_view kName = "script";
  const unsigned char lower = ascii::lower(b);
  const bool endsName = ascii::isHtmlSpace(b) || b == '/' || b == '>';
  // The letters of a tag name after "</" or "<": scriptMatch_ counts those
  // that spell "script", and goes past its length at a mismatch.
  const auto matchLetter = [&] {
    const bool next = scriptMatch_ < kName.size() && lower == static_cast<unsigned char>(kName[scriptMatch_]);
    scriptMatch_ = static_cast<std::uint8_t>(next ? scriptMatch_ + 1 : kName.size() + 1);
  };
  const auto startMatch = [&](Script state, Script back) {
    script_ = state;
    scriptReturn_ = back;
    scriptMatch_ = 0;
  };
  for (;;) {  // a byte that a state hands on is read again in the next
    switch (script_) {
      case Script::Data:
        if (b == '<') script_ = Script::Less;
        return;
      case Script::Less:
        if (b == '/') {
          startMatch(Script::EndTagOpen, Script::Data);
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
          startMatch(Script::EndTagOpen, Script::Escaped);
          return;
        }
        if (ascii::isAlpha(b)) {
          startMatch(Script::DoubleEscapeStart, Script::Escaped);
          continue;
        }
        script_ = Script::Escaped;
        continue;
      case Script::DoubleEscapeStart:
      case Script::DoubleEscapeEnd:
        if (ascii::isAlpha(b)) {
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
          startMatch(Script::DoubleEscapeEnd, Script::DoubleEscaped);
          return;
        }
        script_ = Script::DoubleEscaped;
        continue;
      case Script::EndTagOpen:
        if (ascii::isAlpha(b)) {
          matchLetter();
          return;
        }
        if (endsName && scriptMatch_ == kName.size()) {
          // The script's end tag, read on as any tag is.
          endTag_ = true;
          selfClosing_ = false;
          tagFlags_ = kScriptData;
          nameKey_ = element_names::keyOf(kName);
          state_ = b == '>' ? State::Data : (b == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName);
          if (b == '>') emitTag();
          return;
        }
        script_ = scriptReturn_;
        continue;
    }
  }
}

void HtmlTokenizer::emitTag() {
  toData();
  afterPreStart_ = false;
  if (endTag_) {
    endTagEmitted();
  } else {
    startTag();
  }
}

void HtmlTokenizer::push(Open kind, std::uint32_t flags) {
  if (openCount_ == kMaxOpen) {
    givenUp_ = true;  // everything after is kept
    return;
  }
  open_[openCount_++] = OpenElement{nameKey_, flags, kind};
  if (kind == Open::Svg || kind == Open::Math) ++foreign_;
  if (kind == Open::Html && (flags & kKeptText) != 0) ++keptText_;
  if (kind == Open::Html && (flags & kSelect) != 0) ++selects_;
}

void HtmlTokenizer::pop() {
  const OpenElement& top = open_[--openCount_];
  if (top.kind == Open::Svg || top.kind == Open::Math) --foreign_;
  if (top.kind == Open::Html && (top.flags & kKeptText) != 0) --keptText_;
  if (top.kind == Open::Html && (top.flags & kSelect) != 0) --selects_;
}

void HtmlTokenizer::popForeign() {
  while (inForeign()) pop();
}

void HtmlTokenizer::startTag() {
  if (inForeign()) {
    const bool math = open_[openCount_ - 1].kind == Open::Math;
    if ((tagFlags_ & kBreaksOut) != 0 || ((tagFlags_ & kFont) != 0 && fontBreaksOut_)) {
      // Back to HTML: the tag is read again as an HTML one.
      popForeign();
      htmlStartTag();
      return;
    }
    if (selfClosing_) return;
    if ((tagFlags_ & (math ? kMathRoot : kSvgRoot)) != 0) {
      push(math ? Open::Math : Open::Svg, tagFlags_);  // "<svg>" in SVG: its end tag ends it alone
    } else if ((tagFlags_ & (math ? kMathIntegration : kSvgIntegration)) != 0 ||
               (math && (tagFlags_ & kAnnotationXml) != 0 && holdsHtml_)) {
      push(Open::Integration, tagFlags_);
    }
    return;
  }
  htmlStartTag();
}

void HtmlTokenizer::htmlStartTag() {
  const std::uint32_t flags = tagFlags_;
  if ((flags & (kSvgRoot | kMathRoot)) != 0) {
    if (!selfClosing_) push((flags & kMathRoot) != 0 ? Open::Math : Open::Svg, flags);  // "<svg/>" holds nothing
    return;
  }
  if ((flags & kScriptData) != 0) {
    state_ = State::ScriptData;
    script_ = Script::Data;
  } else if ((flags & (kRawText | kEscapableRawText)) != 0) {
    state_ = State::RawText;
    rawNameLength_ = nameLength_;
    for (std::size_t i = 0; i < nameLength_; ++i) rawName_[i] = name_[i];
    rawMatch_ = 0;
  } else if ((flags & kPlainText) != 0) {
    state_ = State::PlainText;
    return;
  }
  if ((flags & kDropsFirstNewline) != 0) afterPreStart_ = true;
  // In an integration point every HTML element is followed to its end tag
  // (an end tag there ends only the element it names); elsewhere those
  // that decide how what follows is read.
  if ((flags & kVoid) == 0 && (foreign_ > 0 || (flags & kTracked) != 0)) push(Open::Html, flags);
}

void HtmlTokenizer::endTagEmitted() {
  if (inForeign()) {
    const bool math = open_[openCount_ - 1].kind == Open::Math;
    if ((tagFlags_ & kEndBreaksOut) != 0) {
      popForeign();  // "</p>" and "</br>" leave SVG and MathML content
      htmlEndTag();
    } else if ((tagFlags_ & (math ? kMathRoot : kSvgRoot)) != 0) {
      pop();
    }
    return;
  }
  htmlEndTag();
}

void HtmlTokenizer::htmlEndTag() {
  if (openCount_ == 0 || nameKey_.length == 0) return;
  if (foreign_ > 0) {
    // In an integration point: the end tag of the element open innermost,
    // or of the root around the integration point itself; any other is
    // ignored (the tree builder stops at the element before it).
    const OpenElement& top = open_[openCount_ - 1];
    if (top.name == nameKey_) {
      pop();
    } else if (top.kind == Open::Integration && openCount_ >= 2 && open_[openCount_ - 2].name == nameKey_) {
      pop();
      pop();
    }
    return;
  }
  // HTML content: the nearest element of the name, if no element that
  // bounds the end tag's scope stands before it (a table's end tag reaches
  // past its cells, a pre's does not reach past a table).
  if ((tagFlags_ & kTracked) == 0) return;
  const std::uint32_t bounds = (tagFlags_ & kTablePart) != 0 ? kTableBoundary : kScopeBoundary;
  for (std::int32_t i = openCount_ - 1; i >= 0; --i) {
    if (open_[i].name == nameKey_) {
      while (openCount_ > i) pop();
      return;
    }
    if ((open_[i].flags & bounds) != 0) return;
  }
}

std::uint64_t HtmlTokenizer::interest(const MarkupMasks& masks) const {
  const std::uint64_t space = masks.space | masks.tab | masks.lf | masks.cr | masks.formFeed;
  switch (state_) {
    case State::Data:
      return masks.less;
    case State::TagName:
      return space | masks.slash | masks.greater;
    case State::BeforeAttributeName:
    case State::AfterAttributeName:
    case State::BeforeAttributeValue:
      return ~space;
    case State::AttributeName:
      return watchAttributes_ ? kEvery : space | masks.slash | masks.greater | masks.equals;
    case State::DoubleQuotedValue:
      return watchValue_ ? kEvery : masks.doubleQuote;
    case State::SingleQuotedValue:
      return watchValue_ ? kEvery : masks.singleQuote;
    case State::UnquotedValue:
      return watchValue_ ? kEvery : space | masks.greater;
    case State::BogusComment:
      return masks.greater;
    case State::Comment:
      return commentKind_ != CommentKind::Undecided && closer_ == Closer::Body ? masks.dash : kEvery;
    case State::RawText:
      return rawMatch_ == 0 ? masks.less : kEvery;
    case State::ScriptData:
      if (script_ == Script::Data) return masks.less;
      if (script_ == Script::Escaped || script_ == Script::DoubleEscaped) return masks.less | masks.dash;
      return kEvery;
    case State::PlainText:
      return 0;
    default:
      return kEvery;
  }
}

namespace {

// The tags read byte by byte, by the first three bytes of their names (any
// case): the start tags that change what the tokenizer or the tree builder
// does next (script, style, xmp, iframe, noembed, noframes, noscript,
// textarea, title, plaintext, svg, math, and those the tree builder
// follows: pre, listing, output, select, table and its parts, template,
// object, applet, marquee), and the end tags of those it follows. A name of
// two letters is told by the byte that ends it. A few other tags share the
// bytes and are read byte by byte too, which costs only time.
struct Trigraphs {
  std::array<std::uint64_t, 512> bits{};
  constexpr void add(char first, char second, char third) {
    const std::uint32_t index = (static_cast<std::uint32_t>(first & 31) << 10) |
                                (static_cast<std::uint32_t>(second & 31) << 5) |
                                static_cast<std::uint32_t>(third & 31);
    bits[index >> 6] |= std::uint64_t{1} << (index & 63);
  }
  [[nodiscard]] static constexpr std::uint32_t indexOf(const unsigned char* name) {
    return (static_cast<std::uint32_t>(name[0] & 31) << 10) | (static_cast<std::uint32_t>(name[1] & 31) << 5) |
           static_cast<std::uint32_t>(name[2] & 31);
  }
  [[nodiscard]] constexpr bool has(std::uint32_t index) const { return ((bits[index >> 6] >> (index & 63)) & 1U) != 0; }
  [[nodiscard]] constexpr bool has(const unsigned char* name) const { return has(indexOf(name)); }
};

constexpr Trigraphs trigraphs(std::initializer_list<std::string_view> names, bool twoLetterTableNames) {
  Trigraphs table;
  for (const std::string_view name : names) table.add(name[0], name[1], name[2]);
  if (twoLetterTableNames) {
    constexpr std::string_view kEnds = " \t\n\f\r/>";
    for (const std::string_view name : {"tr", "td", "th"}) {
      for (const char end : kEnds) table.add(name[0], name[1], end);
    }
  }
  return table;
}

// Start tags that change how what follows them is read.
constexpr Trigraphs kStartsReadApart = trigraphs({"scr", "sty", "xmp", "ifr", "noe", "nof", "nos", "tex", "tit", "pla",
                                                  "svg", "mat", "pre", "lis", "out", "sel"},
                                                 false);
// End tags of the elements whose text is kept.
constexpr Trigraphs kEndsReadApart = trigraphs({"pre", "lis", "out", "sel"}, false);
// Tags of the elements that bound a scope or hold a table's text: followed
// in order within a span, changing nothing of how its text is read.
constexpr Trigraphs kFollowedInSpans =
    trigraphs({"tab", "cap", "tbo", "the", "tfo", "tem", "obj", "app", "mar"}, true);

// The names of either table.
constexpr Trigraphs unite(const Trigraphs& a, const Trigraphs& b) {
  Trigraphs table;
  for (std::size_t i = 0; i < table.bits.size(); ++i) table.bits[i] = a.bits[i] | b.bits[i];
  return table;
}
// Every tag read apart or followed, start or end (the end tags read apart
// are among the start tags).
constexpr Trigraphs kReadApartOrFollowed = unite(kStartsReadApart, kFollowedInSpans);

// Bit i set when bits 0 .. i of `mask` hold an odd number of ones.
constexpr std::uint64_t prefixXor(std::uint64_t mask) {
  mask ^= mask << 1;
  mask ^= mask << 2;
  mask ^= mask << 4;
  mask ^= mask << 8;
  mask ^= mask << 16;
  mask ^= mask << 32;
  return mask;
}

}  // namespace

// Text and plain tags, from chunk[from] in the data state of HTML content,
// on masks: where each tag ends, which of its bytes are in quoted values,
// and which are text. A plain tag is an end tag, or a start tag of an
// element that changes nothing of what follows; its attributes' values are
// quoted right after their '=' (one kind of quote in the span), or unquoted
// and free of '=' and quotes; no '>' in a value. The span ends before the
// first '<' that is anything else (a comment, a declaration, an element
// whose contents are read apart), or that the chunk's end cuts too soon to
// tell, or that begins a tag whose attributes are not plain; the walk goes
// on from there byte by byte. A tag of any name that the chunk's end cuts
// after the first letter of its name, plain as far as it goes, ends the
// span with the chunk: the state is left inside it, and the tag is emitted
// in the next chunk, where its '>' is. Returns the span's end.
std::int32_t HtmlTokenizer::plainSpan(const unsigned char* chunk, const MarkupMasks& masks, std::int32_t from,
                                      bool stopAtOpeners, ChunkClasses& found) {
  const std::uint64_t space = masks.space | masks.tab | masks.lf | masks.cr | masks.formFeed;
  std::int32_t end = kChunk;
  // The '<' of the span: the starts of plain tags (among them those of
  // elements the tree builder's part follows), and those that are text.
  std::uint64_t starts = 0;
  std::uint64_t followed = 0;
  std::int32_t followedCount = 0;
  for (std::uint64_t less = masks.less & (kEvery << from); less != 0; less &= less - 1) {
    const std::int32_t at = std::countr_zero(less);
    if (at + 3 >= kChunk) {
      end = at;  // what follows is not all in the chunk
      break;
    }
    const unsigned char next = chunk[at + 1];
    // Most '<' begin a start or end tag that is neither read apart nor
    // followed: one lookup of the name, wherever it begins, takes both
    // without a branch on which it is (they follow each other in no order
    // a branch predictor learns). The rest go the long way below.
    if (const std::int32_t nameAt = at + 1 + static_cast<std::int32_t>(next == '/');
        at + 4 < kChunk && ascii::isAlpha(chunk[nameAt]) && !kReadApartOrFollowed.has(chunk + nameAt)) {
      starts |= std::uint64_t{1} << at;
      continue;
    }
    if (ascii::isAlpha(next)) {
      const std::uint32_t name = Trigraphs::indexOf(chunk + at + 1);
      if (kStartsReadApart.has(name)) {
        end = at;
        break;
      }
      if (kFollowedInSpans.has(name)) {
        // One more element followed than the tree builder's part keeps
        // gives up reading (all after it is kept): stepped, as is its '>'.
        if (openCount_ + followedCount + 2 >= kMaxOpen) {
          end = at;
          break;
        }
        followed |= std::uint64_t{1} << at;
        ++followedCount;
      }
      starts |= std::uint64_t{1} << at;
    } else if (next == '/' && ascii::isAlpha(chunk[at + 2])) {
      // An end tag of an element followed, while one is open (or opened
      // earlier in the span).
      if (openCount_ > 0 || followed != 0) {
        // In kept text, one that may close what keeps it is read apart.
        const bool closes = at + 4 >= kChunk || (keptText_ > 0 && (kEndsReadApart.has(chunk + at + 2) ||
                                                                    kFollowedInSpans.has(chunk + at + 2)));
        if (closes) {
          end = at;
          break;
        }
        if (kFollowedInSpans.has(chunk + at + 2)) {
          followed |= std::uint64_t{1} << at;
          ++followedCount;
        }
      }
      starts |= std::uint64_t{1} << at;
    } else if (next == '!' || next == '?' || next == '/' || (next == '<' && stopAtOpeners)) {
      end = at;
      break;
    }
  }
  // A tag that the span would end before, but that the chunk's end cuts:
  // what it is decides nothing before its '>', and the walk goes on from
  // there in the next chunk; the span takes it as far as it goes.
  if (end < kChunk - 1 && (masks.greater >> end) == 0 &&
      (ascii::isAlpha(chunk[end + 1]) ||
       (end + 2 < kChunk && chunk[end + 1] == '/' && ascii::isAlpha(chunk[end + 2])))) {
    starts |= std::uint64_t{1} << end;
    end = kChunk;
  }
  // Each tag runs from its '<' to the next '>': adding its start bit to the
  // run of bytes that are not '>' carries it to that '>'.
  const std::uint64_t notGreater = ~masks.greater;
  const auto regionsOf = [&](std::uint64_t tagStarts) { return (notGreater + tagStarts) ^ notGreater; };
  // Cuts the span before the tag that starts at or before `at`.
  const auto cutAt = [&](std::int32_t at) {
    const std::uint64_t before = starts & bitRange(0, at + 1);
    end = std::min(end, before == 0 ? at : highestBit(before));
  };
  constexpr std::uint64_t kLastByte = std::uint64_t{1} << 63;
  std::uint64_t regions = 0;
  std::uint64_t values = 0;
  std::uint64_t quotes = 0;
  std::uint64_t unquoted = 0;
  bool doubleQuotes = false;
  // A plain tag that the chunk's end cuts, after its name's first bytes:
  // the span takes it, and the state is left where its last byte leaves it.
  std::int32_t open = -1;
  for (;;) {
    starts &= bitRange(0, end);
    regions = regionsOf(starts);
    values = 0;
    open = -1;
    if (starts == 0) break;
    std::uint64_t lastBytes = regions & ~(regions >> 1);  // each tag's '>', or the chunk's last byte
    if (end == kChunk && (lastBytes & ~masks.greater) == kLastByte) {
      const std::int32_t at = highestBit(starts);
      if (((followed >> at) & 1U) == 0 && (at == from || chunk[at - 1] != '<')) {
        open = at;
        lastBytes &= ~kLastByte;
      }
    }
    // A tag that runs past the span or the chunk, or a '<' that begins a
    // tag inside another: the span ends before it.
    if ((regions & ~bitRange(0, end)) != 0 || (lastBytes & ~masks.greater) != 0) {
      cutAt(highestBit(starts));
      continue;
    }
    if (const std::uint64_t inner = starts & ~regions; inner != 0) {
      cutAt(std::countr_zero(inner));
      continue;
    }
    quotes = (masks.doubleQuote | masks.singleQuote) & regions;
    if (quotes != 0) {
      // One kind of quote: a tag that holds the other ends the span.
      doubleQuotes = ((masks.doubleQuote >> std::countr_zero(quotes)) & 1U) != 0;
      const std::uint64_t other = (doubleQuotes ? masks.singleQuote : masks.doubleQuote) & regions;
      if (other != 0) {
        cutAt(std::countr_zero(other));
        continue;
      }
    }
    values = prefixXor(quotes);  // from each opening quote to before its closing one
    const std::uint64_t openers = quotes & values;
    const std::uint64_t equals = masks.equals & regions & ~values;
    const std::uint64_t nameByte = ~(space | masks.equals | masks.doubleQuote | masks.singleQuote | masks.slash |
                                     masks.less | masks.greater);
    // Unquoted values: from the byte after an '=' that is no quote to the
    // white space or '>' that ends them.
    const std::uint64_t unquotedStarts = (equals << 1) & ~quotes & ~space & ~masks.greater & regions;
    const std::uint64_t notEnd = ~(space | masks.greater);
    unquoted = ((notEnd + unquotedStarts) ^ notEnd) & notEnd;
    // Tag names: from after "<" or "</" to the white space, '/' or '>'
    // that ends them; quotes and '=' are part of them.
    const std::uint64_t nameStarts = ((starts << 1) & ~masks.slash) | ((starts << 2) & (masks.slash << 1));
    const std::uint64_t notNameEnd = ~(space | masks.slash | masks.greater);
    const std::uint64_t names = ((notNameEnd + nameStarts) ^ notNameEnd) & notNameEnd;
    std::uint64_t bad = 0;
    bad |= names & (masks.equals | masks.doubleQuote | masks.singleQuote);
    bad |= masks.greater & regions & values;                // a '>' inside a value, the end of a tag or not
    bad |= openers & ~(masks.equals << 1);                  // a quote that follows no '='
    bad |= equals & ~(nameByte << 1);                       // an '=' after no attribute name
    bad |= equals & ~((quotes | unquotedStarts) >> 1) & ~(open >= 0 ? kLastByte : 0);  // an '=' with no value after it
    bad |= unquoted & (masks.equals | masks.doubleQuote | masks.singleQuote);
    if (bad != 0) {
      cutAt(std::countr_zero(bad));
      continue;
    }
    break;
  }
  // A '<' right before the span's end is text only if what follows is not
  // a tag: the walk reads it with what follows.
  while (end > from && end < kChunk && chunk[end - 1] == '<') --end;
  // The classes of the span's bytes: its data is text, or kept in the
  // elements whose text is kept.
  const std::uint64_t span = bitRange(from, end);
  const std::uint64_t data = span & ~regions & ~masks.less;
  found.tag |= (regions & ~values & span) | (masks.less & span & ~regions);
  if (!inKeptText()) found.text |= data;
  // A '<' right after one that is text is read in the tag open state.
  const std::uint64_t textLess = masks.less & span & ~regions;
  found.less |= masks.less & span & (~regions | starts) & ~(textLess << 1);
  // The elements followed, opened and closed in order.
  for (followed &= bitRange(0, end); followed != 0; followed &= followed - 1) {
    std::int32_t name = std::countr_zero(followed) + 1;
    endTag_ = chunk[name] == '/';
    if (endTag_) ++name;
    const std::uint64_t nameEnds = (space | masks.slash | masks.greater) & (kEvery << name);
    takeName(chunk, name, nameEnds == 0 ? kChunk : std::countr_zero(nameEnds));
    endName();
    if (endTag_) {
      htmlEndTag();
    } else if ((tagFlags_ & kTracked) != 0 && (tagFlags_ & kVoid) == 0) {
      push(Open::Html, tagFlags_);
    }
  }
  if (end > from) afterPreStart_ = false;
  if (const std::int32_t dataEnd = open >= 0 ? open : end; dataEnd > from) {
    // What the data state keeps: a character reference that the span's last
    // bytes of text may be in, a CR that may pair with an LF.
    dataAfterCr_ = ((data >> (dataEnd - 1)) & 1U) != 0 && chunk[dataEnd - 1] == '\r';
    settleReference(chunk, masks, from, dataEnd, data);
  }
  if (open >= 0) openTagAtEnd(chunk, masks, open, values, quotes, unquoted, doubleQuotes);
  return end;
}

// The state that a plain tag whose '<' is at chunk[open], cut by the
// chunk's end, is left in at its last byte, given its quoted and unquoted
// values (`values` holds each opening quote, `quotes` the closing ones too).
void HtmlTokenizer::openTagAtEnd(const unsigned char* chunk, const MarkupMasks& masks, std::int32_t open,
                                 std::uint64_t values, std::uint64_t quotes, std::uint64_t unquoted,
                                 bool doubleQuotes) {
  constexpr std::uint64_t kLastByte = std::uint64_t{1} << 63;
  const std::uint64_t space = masks.space | masks.tab | masks.lf | masks.cr | masks.formFeed;
  beginTag(chunk[open + 1] == '/');
  const std::int32_t name = open + (endTag_ ? 2 : 1);
  const std::uint64_t nameEnds = (space | masks.slash | masks.greater) & (kEvery << name);
  const std::int32_t nameEnd = nameEnds == 0 ? kChunk : std::countr_zero(nameEnds);
  takeName(chunk, name, nameEnd);
  if (nameEnd == kChunk) {
    state_ = State::TagName;
    return;
  }
  endName();
  const std::uint64_t attributes = bitRange(nameEnd + 1, kChunk);
  if ((values & kLastByte) != 0) {
    state_ = doubleQuotes ? State::DoubleQuotedValue : State::SingleQuotedValue;
  } else if ((quotes & kLastByte) != 0) {
    state_ = State::AfterQuotedValue;
  } else if ((unquoted & kLastByte) != 0) {
    state_ = State::UnquotedValue;
  } else if (nameEnd < kChunk - 1 && (masks.equals & kLastByte) != 0) {
    state_ = State::BeforeAttributeValue;
  } else if ((masks.slash & kLastByte) != 0) {
    state_ = State::SelfClosingStartTag;
  } else if ((space & kLastByte) != 0) {
    // After white space: past an attribute's name, an '=' may yet follow.
    const std::uint64_t before = attributes & ~space;
    const std::uint64_t nameBytes = ~(values | quotes | unquoted | masks.slash);
    state_ = before != 0 && ((nameBytes >> highestBit(before)) & 1U) != 0 ? State::AfterAttributeName
                                                                              : State::BeforeAttributeName;
  } else {
    state_ = State::AttributeName;
  }
}

// The rest of a tag, from chunk[from] in any state between its attributes,
// on masks when it is plain (as plainSpan reads tags) and ends in the
// chunk: its bytes' classes, and the tag emitted. What the state knows of
// the byte before `from` (an opening quote, an '=', a name's last byte)
// stands for it. Returns the position after its '>', or `from` where it
// reads nothing.
std::int32_t HtmlTokenizer::plainTagRest(const MarkupMasks& masks, std::int32_t from,
                                         ChunkClasses& found) {
  const std::uint64_t space = masks.space | masks.tab | masks.lf | masks.cr | masks.formFeed;
  const std::uint64_t ahead = kEvery << from;
  const std::uint64_t first = std::uint64_t{1} << from;
  const State start = state_;
  // After an '=', white space waits for the value: stepped.
  if (start == State::BeforeAttributeValue && (space & first) != 0) return from;
  std::uint64_t quotes = 0;
  std::uint64_t values = 0;
  std::uint64_t greater = masks.greater & ahead;
  if (start == State::DoubleQuotedValue || start == State::SingleQuotedValue) {
    // In a value: its closing quote is the first of its kind.
    quotes = (start == State::DoubleQuotedValue ? masks.doubleQuote : masks.singleQuote) & ahead;
    values = prefixXor(quotes) ^ ahead;
    greater &= ~values;
  } else if (const std::uint64_t allQuotes = (masks.doubleQuote | masks.singleQuote) & ahead;
             allQuotes != 0 && (greater == 0 || std::countr_zero(allQuotes) < std::countr_zero(greater))) {
    const bool doubles = ((masks.doubleQuote >> std::countr_zero(allQuotes)) & 1U) != 0;
    quotes = (doubles ? masks.doubleQuote : masks.singleQuote) & ahead;
    values = prefixXor(quotes);
    greater &= ~values;
  }
  if (greater == 0) return from;
  const std::int32_t last = std::countr_zero(greater);
  const std::uint64_t region = bitRange(from, last + 1);
  quotes &= region;
  values &= region;
  if (((masks.doubleQuote | masks.singleQuote) & region & ~quotes) != 0) return from;  // both kinds
  const std::uint64_t afterEquals = start == State::BeforeAttributeValue ? first : 0;
  const std::uint64_t afterName = start == State::AttributeName ? first : 0;
  const std::uint64_t openers = quotes & values;
  const std::uint64_t equals = masks.equals & region & ~values;
  const std::uint64_t nameByte = ~(space | masks.equals | masks.doubleQuote | masks.singleQuote | masks.slash |
                                   masks.less | masks.greater);
  std::uint64_t unquotedStarts = ((equals << 1) | afterEquals) & ~quotes & ~space & ~masks.greater & region;
  if (start == State::UnquotedValue) unquotedStarts |= first & ~space & ~masks.greater;
  const std::uint64_t notEnd = ~(space | masks.greater);
  const std::uint64_t unquoted = ((notEnd + unquotedStarts) ^ notEnd) & notEnd;
  const std::uint64_t bad = (openers & ~((equals << 1) | afterEquals)) |
                            (equals & ~(((nameByte << 1) & ~first) | afterName)) |
                            (equals & ~((quotes | unquotedStarts) >> 1)) |
                            (unquoted & (masks.equals | masks.doubleQuote | masks.singleQuote));
  if (bad != 0) return from;
  found.tag |= region & ~values;
  selfClosing_ = last > from ? ((masks.slash & ~unquoted & ~values) >> (last - 1) & 1U) != 0
                             : start == State::SelfClosingStartTag;
  emitTag();
  // The '>' of a tag that opens SVG or MathML content, or a select, is kept
  // with what it opens, as every byte is that closes into it.
  if (keptOnly()) found.tag &= ~(std::uint64_t{1} << last);
  return last + 1;
}

ChunkClasses HtmlTokenizer::walk(const unsigned char* chunk, const MarkupMasks& masks, bool stopAtOpeners) {
  ChunkClasses found;
  std::int32_t position = 0;
  bool tagOnMasks = true;
  while (position < kChunk && !givenUp_) {
    if (state_ == State::Data && !keptOnly()) {
      tagOnMasks = true;
      position = plainSpan(chunk, masks, position, stopAtOpeners, found);
      if (position == kChunk) break;
    } else if (tagOnMasks && state_ >= State::BeforeAttributeName && state_ <= State::SelfClosingStartTag &&
               !watchAttributes_ && !keptOnly()) {
      const std::int32_t after = plainTagRest(masks, position, found);
      if (after > position) {
        position = after;
        continue;
      }
      tagOnMasks = false;  // this tag is stepped to its end
    } else if (state_ == State::TagName && !keptOnly()) {
      // The rest of a name that a chunk's end cut, and the byte that ends it.
      const std::uint64_t ends = (masks.space | masks.tab | masks.lf | masks.cr | masks.formFeed | masks.slash |
                                  masks.greater) & (kEvery << position);
      if (ends != 0) {
        const std::int32_t at = std::countr_zero(ends);
        for (std::int32_t k = position; k < at; ++k) appendName(chunk[k]);
        endName();
        if (chunk[at] == '>') {
          emitTag();
        } else {
          state_ = chunk[at] == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName;
        }
        // The '>' of a tag that opens what is kept whole is kept with it.
        found.tag |= bitRange(position, keptOnly() ? at : at + 1);
        position = at + 1;
        continue;
      }
    }
    const std::uint64_t next = interest(masks) & (kEvery << position);
    const std::int32_t at = next == 0 ? kChunk : std::countr_zero(next);
    if (at > position) {
      // A run that leaves the state as it is: its class, and what the state
      // keeps of its bytes.
      const std::uint64_t run = bitRange(position, at);
      switch (classNow()) {
        case ByteClass::Text: found.text |= run; break;
        case ByteClass::Tag: found.tag |= run; break;
        case ByteClass::Comment: found.comment |= run; break;
        case ByteClass::Kept: break;
      }
      if (state_ == State::Data) {
        afterPreStart_ = false;
        dataAfterCr_ = chunk[at - 1] == '\r';
        settleReference(chunk, masks, position, at, kEvery);
      } else if (state_ == State::TagName) {
        for (std::int32_t k = position; k < at; ++k) appendName(chunk[k]);
      }
    }
    if (at == kChunk) break;
    const bool less = state_ == State::Data && !keptOnly();  // interest in the data state: a '<'
    if (less && stopAtOpeners && (at + 1 == kChunk || chunk[at + 1] == '!' || chunk[at + 1] == '<')) {
      found.end = at;
      return found;
    }
    const std::uint64_t bit = std::uint64_t{1} << at;
    switch (step(chunk[at])) {
      case ByteClass::Text: found.text |= bit; break;
      case ByteClass::Tag: found.tag |= bit; break;
      case ByteClass::Comment: found.comment |= bit; break;
      case ByteClass::Kept: break;
    }
    if (less) found.less |= bit;
    position = at + 1;
  }
  found.end = kChunk;
  return found;
}

}  // namespace pagefilter::detail
