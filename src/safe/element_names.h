// The element names that change how the browser reads what follows them, or
// where white space renders, looked up by their name as the tokenizer
// collects it: lower case, at most kLongestName bytes.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <string_view>

namespace pagefilter::detail {

// What an element does to the page around it. An element may have several.
enum ElementFlag : std::uint32_t {
  kRawText = 1U << 0,          // its start tag makes the rest raw text up to its end tag
  kEscapableRawText = 1U << 1, // the same, with character references (textarea, title)
  kScriptData = 1U << 2,       // script: raw text with the script's own escapes
  kPlainText = 1U << 3,        // plaintext: everything after its start tag is text
  kPre = 1U << 4,              // pre, listing and output: text that renders (or is a form value)
  kListing = 1U << 15,         // with every space as it stands; each is closed by its own end tag
  kOutput = 1U << 16,
  kDropsFirstNewline = 1U << 5,  // a line break right after its start tag is not part of its text
  kSvgRoot = 1U << 6,          // opens SVG content
  kMathRoot = 1U << 7,         // opens MathML content
  kSvgIntegration = 1U << 8,   // in SVG content, holds HTML again
  kMathIntegration = 1U << 9,  // in MathML content, holds HTML again
  kBreaksOut = 1U << 10,       // its start tag ends SVG or MathML content
  kEndBreaksOut = 1U << 11,    // its end tag ends SVG or MathML content
  kFont = 1U << 12,            // breaks out only with a color, face or size attribute
  kEndsLine = 1U << 13,        // its start and end tags end a line of text in the default style
  kAnnotationXml = 1U << 14,   // in MathML content, holds HTML again with encoding="text/html"
  kVoid = 1U << 17,            // has no content and no end tag
  kScopeBoundary = 1U << 18,   // an end tag of an element outside it (</pre>) does not reach past it
  kTableContext = 1U << 19,    // text in it (outside cells) moves before the table
  kSelect = 1U << 20,          // select: its contents are read differently by different parsers
  kTablePart = 1U << 21,       // table, its sections, rows and cells: their end tags reach past cells
  kTableBoundary = 1U << 22,   // what such an end tag does not reach past (table, template)
};

inline constexpr std::size_t kLongestName = 16;  // what the tokenizer collects of a name

namespace element_names {

struct Entry {
  std::string_view name;
  std::uint32_t flags;
};

inline constexpr std::uint32_t kBlock = kEndsLine;
inline constexpr std::uint32_t kBlockOut = kEndsLine | kBreaksOut;

inline constexpr Entry kEntries[] = {
    {"script", kScriptData},
    {"style", kRawText},
    {"xmp", kRawText | kEndsLine},
    {"iframe", kRawText},
    {"noembed", kRawText},
    {"noframes", kRawText},
    {"noscript", kRawText},
    {"textarea", kEscapableRawText},
    {"title", kEscapableRawText | kSvgIntegration},
    {"plaintext", kPlainText | kEndsLine},
    {"pre", kPre | kDropsFirstNewline | kBlockOut},
    {"listing", kListing | kDropsFirstNewline | kBlockOut},
    {"output", kOutput},
    {"svg", kSvgRoot},
    {"math", kMathRoot},
    {"foreignobject", kSvgIntegration},
    {"desc", kSvgIntegration},
    {"mi", kMathIntegration},
    {"mo", kMathIntegration},
    {"mn", kMathIntegration},
    {"ms", kMathIntegration},
    {"mtext", kMathIntegration},
    {"annotation-xml", kAnnotationXml},
    {"font", kFont},
    {"p", kBlockOut | kEndBreaksOut},
    {"br", kBlockOut | kEndBreaksOut | kVoid},
    // The other elements that end SVG and MathML content.
    {"b", kBreaksOut},
    {"big", kBreaksOut},
    {"blockquote", kBlockOut},
    {"body", kBlockOut},
    {"center", kBlockOut},
    {"code", kBreaksOut},
    {"dd", kBlockOut},
    {"div", kBlockOut},
    {"dl", kBlockOut},
    {"dt", kBlockOut},
    {"em", kBreaksOut},
    {"embed", kBreaksOut | kVoid},
    {"h1", kBlockOut},
    {"h2", kBlockOut},
    {"h3", kBlockOut},
    {"h4", kBlockOut},
    {"h5", kBlockOut},
    {"h6", kBlockOut},
    {"head", kBreaksOut},
    {"hr", kBlockOut | kVoid},
    {"i", kBreaksOut},
    {"img", kBreaksOut | kVoid},
    {"li", kBlockOut},
    {"menu", kBlockOut},
    {"meta", kBreaksOut | kVoid},
    {"nobr", kBreaksOut},
    {"ol", kBlockOut},
    {"ruby", kBreaksOut},
    {"s", kBreaksOut},
    {"small", kBreaksOut},
    {"span", kBreaksOut},
    {"strong", kBreaksOut},
    {"strike", kBreaksOut},
    {"sub", kBreaksOut},
    {"sup", kBreaksOut},
    {"table", kBlockOut | kScopeBoundary | kTableContext | kTablePart | kTableBoundary},
    {"tt", kBreaksOut},
    {"u", kBreaksOut},
    {"ul", kBlockOut},
    {"var", kBreaksOut},
    // The other elements whose tags end a line of text.
    {"address", kBlock},
    {"article", kBlock},
    {"aside", kBlock},
    {"caption", kBlock | kScopeBoundary | kTablePart},
    {"col", kBlock | kVoid},
    {"colgroup", kBlock},
    {"details", kBlock},
    {"dialog", kBlock},
    {"dir", kBlock},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"footer", kBlock},
    {"form", kBlock},
    {"frameset", kBlock},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"html", kBlock},
    {"legend", kBlock},
    {"main", kBlock},
    {"nav", kBlock},
    {"optgroup", kBlock},
    {"option", kBlock},
    {"search", kBlock},
    {"section", kBlock},
    {"summary", kBlock},
    {"tbody", kBlock | kTableContext | kTablePart},
    {"td", kBlock | kScopeBoundary | kTablePart},
    {"tfoot", kBlock | kTableContext | kTablePart},
    {"th", kBlock | kScopeBoundary | kTablePart},
    {"thead", kBlock | kTableContext | kTablePart},
    {"tr", kBlock | kTableContext | kTablePart},
    // The other elements that bound a scope, and select.
    {"template", kScopeBoundary | kTableBoundary},
    {"object", kScopeBoundary},
    {"applet", kScopeBoundary},
    {"marquee", kScopeBoundary},
    {"select", kSelect},
    // The other void elements.
    {"area", kVoid},
    {"base", kVoid},
    {"basefont", kVoid},
    {"bgsound", kVoid},
    {"frame", kVoid},
    {"input", kVoid},
    {"keygen", kVoid},
    {"link", kVoid},
    {"param", kVoid},
    {"source", kVoid},
    {"track", kVoid},
    {"wbr", kVoid},
};

// An open-addressing table over the names, packed into two 64-bit words
// with their length (a name may hold NUL bytes).
struct Key {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::size_t length = 0;
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

constexpr Key keyOf(const unsigned char* name, std::size_t length) {
  Key key;
  key.length = length;
  for (std::size_t i = 0; i < length && i < 16; ++i) {
    const std::uint64_t byte = name[i];
    if (i < 8) {
      key.low |= byte << (8 * i);
    } else {
      key.high |= byte << (8 * (i - 8));
    }
  }
  return key;
}

// The key of name[0 .. length) held in a buffer of 16 bytes, whatever the
// bytes after it: two loads where the byte order lets them stand for the
// loop above.
inline Key keyOfBuffer(const unsigned char (&name)[16], std::size_t length) {
  if constexpr (std::endian::native != std::endian::little) {
    return keyOf(name, length);
  } else {
    Key key;
    key.length = length;
    std::memcpy(&key.low, name, 8);
    std::memcpy(&key.high, name + 8, 8);
    const auto below = [](std::size_t bytes) {
      return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1U;
    };
    key.low &= below(length);
    key.high &= length <= 8 ? 0 : below(length - 8);
    return key;
  }
}

constexpr Key keyOf(std::string_view name) {
  Key key;
  key.length = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::uint64_t byte = static_cast<unsigned char>(name[i]);
    if (i < 8) {
      key.low |= byte << (8 * i);
    } else {
      key.high |= byte << (8 * (i - 8));
    }
  }
  return key;
}

constexpr std::size_t slotOf(const Key& key) {
  return static_cast<std::size_t>(((key.low * 0x9E3779B97F4A7C15ULL) ^ (key.high * 0xC2B2AE3D27D4EB4FULL)) >> 56);
}

struct Slot {
  Key key;
  std::uint32_t flags = 0;
  bool used = false;
};

constexpr std::array<Slot, 256> makeTable() {
  std::array<Slot, 256> table{};
  for (const Entry& entry : kEntries) {
    const Key key = keyOf(entry.name);
    std::size_t slot = slotOf(key);
    while (table[slot].used) slot = (slot + 1) % table.size();
    table[slot] = {key, entry.flags, true};
  }
  return table;
}

inline constexpr std::array<Slot, 256> kTable = makeTable();

}  // namespace element_names

namespace element_names {

// The flags of the element whose name (lower case) has this key; 0 for any
// other name.
[[nodiscard]] constexpr std::uint32_t flagsOf(const Key& key) {
  for (std::size_t slot = slotOf(key);; slot = (slot + 1) % kTable.size()) {
    const Slot& entry = kTable[slot];
    if (!entry.used) return 0;
    if (entry.key == key) return entry.flags;
  }
}

}  // namespace element_names

// The flags of the element named name[0 .. length), already in lower case;
// 0 for any other name.
[[nodiscard]] constexpr std::uint32_t elementFlags(const unsigned char* name, std::size_t length) {
  if (length == 0 || length > kLongestName) return 0;
  return element_names::flagsOf(element_names::keyOf(name, length));
}

}  // namespace pagefilter::detail
