#include "safe/html_tokenizer.h"

#include <bit>
#include <string_view>

#include "core/ascii.h"
#include "safe/element_names.h"

namespace pagefilter::detail {

namespace {

constexpr std::uint64_t kEvery = ~std::uint64_t{0};

// The elements whose text is kept, each counted apart.
constexpr std::uint32_t kKeptTextFlags[] = {kPre, kListing, kOutput};

// The prefixes after "<!--" that make a conditional comment, kept whole.
constexpr std::string_view kConditionalPrefixes[] = {"[if", "<![endif]", "!"};

// Bits from .. to-1 of a chunk (0 <= from < to <= 64).
constexpr std::uint64_t bitRange(std::int32_t from, std::int32_t to) {
  const std::uint64_t below = to == 64 ? kEvery : (std::uint64_t{1} << to) - 1U;
  return below & (kEvery << from);
}

// What may continue a character reference after its '&'.
constexpr bool continuesReference(unsigned char b) {
  return ascii::isAlpha(b) || (b >= '0' && b <= '9') || b == '#';
}

}  // namespace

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
}

void HtmlTokenizer::stepData(unsigned char b) {
  if (b == '<') {
    state_ = State::TagOpen;
    lessIsAfterLess_ = false;
    lessInReference_ = inReference_;
    return;
  }
  afterPreStart_ = false;
  inReference_ = b == '&' || (inReference_ && continuesReference(b));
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

void HtmlTokenizer::startTagName(unsigned char b, bool endTag) {
  state_ = State::TagName;
  endTag_ = endTag;
  selfClosing_ = false;
  watchAttributes_ = false;
  watchValue_ = false;
  fontBreaksOut_ = false;
  holdsHtml_ = false;
  tagFlags_ = 0;
  nameLength_ = 0;
  appendName(b);
}

void HtmlTokenizer::appendName(unsigned char b) {
  if (nameLength_ < sizeof name_) {
    name_[nameLength_] = ascii::lower(b);
  }
  if (nameLength_ <= sizeof name_) ++nameLength_;
}

void HtmlTokenizer::endName() {
  tagFlags_ = nameLength_ <= sizeof name_ ? elementFlags(name_, nameLength_) : 0;
  watchAttributes_ = !endTag_ && inForeign() && (tagFlags_ & (kFont | kAnnotationXml)) != 0;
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
  // the parser would read a line break differently, stays.
  if (keptOnly() || lessIsAfterLess_ || lessInReference_ || afterPreStart_) {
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
      tagFlags_ = elementFlags(rawName_, rawNameLength_);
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

void HtmlTokenizer::startTag() {
  if (inForeign()) {
    Frame& top = frames_[frameCount_ - 1];
    if ((tagFlags_ & kBreaksOut) != 0 || ((tagFlags_ & kFont) != 0 && fontBreaksOut_)) {
      // Back to HTML: the tag is read again as an HTML one.
      popFrame();
      htmlStartTag();
      return;
    }
    if (!selfClosing_) {
      if ((tagFlags_ & (top.math ? kMathRoot : kSvgRoot)) != 0 && top.roots < 0xFFFF) ++top.roots;
      const bool integration = (tagFlags_ & (top.math ? kMathIntegration : kSvgIntegration)) != 0 ||
                               (top.math && (tagFlags_ & kAnnotationXml) != 0 && holdsHtml_);
      if (integration && top.integration < 0xFFFF) ++top.integration;
    }
    return;
  }
  htmlStartTag();
}

void HtmlTokenizer::htmlStartTag() {
  const std::uint32_t flags = tagFlags_;
  if ((flags & (kSvgRoot | kMathRoot)) != 0) {
    if (selfClosing_) return;  // "<svg/>" holds nothing
    if (frameCount_ == kMaxFrames) {
      givenUp_ = true;
      return;
    }
    frames_[frameCount_++] = Frame{(flags & kMathRoot) != 0, 1, 0};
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
  } else {
    for (std::size_t i = 0; i < std::size(kept_); ++i) {
      if ((flags & kKeptTextFlags[i]) != 0 && kept_[i] < INT32_MAX) ++kept_[i];
    }
    if ((flags & kDropsFirstNewline) != 0) afterPreStart_ = true;
  }
  // In an integration point, an HTML element holds the tags after it until
  // it ends.
  if (frameCount_ > 0 && frames_[frameCount_ - 1].integration > 0 && state_ != State::PlainText) {
    Frame& top = frames_[frameCount_ - 1];
    if ((flags & (kVoid | kSvgRoot | kMathRoot)) == 0 && top.htmlOpen < 0xFFFF) ++top.htmlOpen;
  }
}

void HtmlTokenizer::endTagEmitted() {
  if (frameCount_ > 0) {
    Frame& top = frames_[frameCount_ - 1];
    if (top.integration == 0) {
      if ((tagFlags_ & kEndBreaksOut) != 0) {
        popFrame();  // "</p>" and "</br>" leave SVG and MathML content
      } else if ((tagFlags_ & (top.math ? kMathRoot : kSvgRoot)) != 0) {
        if (--top.roots == 0) popFrame();
        return;
      } else {
        return;
      }
    } else if (top.htmlOpen > 0) {
      --top.htmlOpen;
    } else if ((tagFlags_ & (top.math ? kMathIntegration | kAnnotationXml : kSvgIntegration)) != 0) {
      --top.integration;
      return;
    }
  }
  for (std::size_t i = 0; i < std::size(kept_); ++i) {
    if ((tagFlags_ & kKeptTextFlags[i]) != 0 && kept_[i] > 0) --kept_[i];
  }
}

void HtmlTokenizer::popFrame() { --frameCount_; }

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

ChunkClasses HtmlTokenizer::walk(const unsigned char* chunk, const MarkupMasks& masks, bool stopAtOpeners) {
  ChunkClasses found;
  std::int32_t position = 0;
  while (position < kChunk && !givenUp_) {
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
        std::int32_t k = at - 1;
        while (k >= position && continuesReference(chunk[k])) --k;
        if (k >= position) inReference_ = chunk[k] == '&';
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
