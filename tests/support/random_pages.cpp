/*
 * RandomPages draws from its own 64-bit generator, alternating markup-dense and text pages by a
 * page counter, and gives cut points for a page. specialPage and markupPage each seed a private
 * generator, so a seed always gives the same bytes. They append pieces until the size is reached,
 * then truncate to exactly that size.
 */
#include "support/random_pages.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace pagefilter::test {

std::string RandomPages::page() {
  static const char* const kMarkup[] = {
      "<", "!", "-", ">", "<!--", "-->", "<!-", "<!", "--", "\r", "\n", "\r\n", " ", "  ",
      "\t", "<body>", "<BODY x>", "<bo", "dy", "B", "o", "\x00", "\xFF", "<<", "a", "bc",
      // Bytes that differ from those above only in their top bit.
      "\xA0\x89\x8D\x8A\xBC\xA1\xAD\xBE\xC2\xE2",
  };
  static const char* const kText[] = {
      "word ", "words and more words ", "<p>", "</p>", "\n", "\n\n", "\r\n", "\r", "\r\n\r\n",
      "  ", "\t", "<body>\n", "<a href=x>", "<!-- c -->", "<\n", "-", "\xFF",
  };
  // Even counts give markup, so the first page is markup.
  const bool markup = (pages_++ % 2) == 0;
  std::string bytes;
  // Zero pieces is possible, which gives an empty page.
  const std::size_t pieces = pick(0, markup ? 400 : 1200);
  for (std::size_t i = 0; i < pieces; ++i) {
    // About one piece in 31 is a run of 1 to 400 'x' bytes instead.
    if (pick(0, 30) == 0) {
      bytes.append(pick(1, 400), 'x');
    } else if (markup) {
      const char* piece = kMarkup[pick(0, std::size(kMarkup) - 1)];
      // The NUL piece has a length of 0 by char_traits, so exactly one zero byte is appended for
      // it.
      bytes.append(piece, piece[0] == '\0' ? 1 : std::char_traits<char>::length(piece));
    } else {
      bytes += kText[pick(0, std::size(kText) - 1)];
    }
  }
  return bytes;
}

// Random cuts fall in 1..size, duplicates and a cut at size included. Evenly spaced cuts, for
// example every 7 bytes from 7 while below size, are added half the time. A size of 0 gives only
// an empty list.
std::vector<std::size_t> RandomPages::cuts(std::size_t size) {
  std::vector<std::size_t> at;
  const std::size_t count = pick(0, 12);
  for (std::size_t i = 0; i < count && size > 0; ++i) at.push_back(pick(1, size));
  if (pick(0, 1) == 0) {
    for (std::size_t step = pick(1, 40), p = step; p < size; p += step) at.push_back(p);
  }
  std::sort(at.begin(), at.end());
  return at;
}

// Both bounds are inclusive: pick(0, 1) yields 0 or 1.
std::size_t RandomPages::pick(std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(random_);
}

std::string specialPage(std::size_t size, unsigned seed, bool withBody) {
  static const std::vector<std::string> kPieces = {
      " ",    "   ",   "\t",   " \t ",  "\r\n",  "\n",    "\r",   "\r\r\n", "<!--", "-->",
      "<!-",  "<!",    "<",    "--->",  "- ->",  "<BODY>", "<body class=x>", "<bo", "dy>",
      "<!---->", std::string("\0\xff\x80", 3), "text ", "x", "-",
      "Ferries leave the north pier every twenty minutes, see the timetable for the hours. "};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  // The prefix is cut short by the final resize when size is smaller than it.
  std::string page = withBody ? "<html><head><!-- kept --></head>\r\n<BODY>\n" : "";
  while (page.size() < size) {
    const std::string& piece = kPieces[pick(random)];
    // Plain text dominates, so that lines grow past the join length.
    const int repeat = piece.size() > 40 ? static_cast<int>(random() % 6) : 1;
    for (int i = 0; i < repeat; ++i) page += piece;
  }
  // The last piece may overshoot and gets cut, possibly mid-delimiter: with 2 bytes left, "<!--"
  // becomes "<!".
  page.resize(size);
  return page;
}

std::string markupPage(std::size_t size, unsigned seed) {
  static const std::vector<std::string> kPieces = {
      // Text and whitespace.
      "word", "more text", " ", "  ", "   ", "\t", "\t\t", " \t", "\n", "\r\n", "\r", "\n\n", "\n  ", "\r\n\t",
      "x", ",", "-", "=", "\"", "'", ">", "<", "/", "!", "<<", "word", "words and more words", "word",
      // Tags.
      "<p>", "</p>", "<P class=\"a  b\">", "<a href='x  y'\ttitle=\"t\">", "<div\n class = \"c\n d\"\t>",
      "<input value=\"three   spaces\">", "<img alt=x\t/>", "<br/>", "<b>", "</b>", "<a \"q  q\">", "<a b=>",
      "<a b='", "</a\n>", "<span", " x=", "\"v  v\"", "<prefix>", "</prefix>", "<pre", "</pr", "e>", "<s",
      // Comments and declarations.
      "<!-- c -->", "<!--[if IE]>", "<![endif]-->", "<!--<![endif]-->", "<!--! licence -->", "<!-->",
      "<!--->", "--!>", "<!---", "<!- -", "<!--[i", "f mso]>", "<!--", "-->", "--", "<!",
      "<!DOCTYPE html>", "<?xml version=\"1.0\"?>", "</3>", "</>", "<body>\n", "<BODY x>\r\n",
      // Attributes the tokenizer must not be put out of step by.
      "<input =\"  value=\"a   b\">", "<a b==\"  c=\"d  e\">", "<a `x`  y=`z`>", "<a <b  c='d  e'>", "<a b=c'd  e>",
      "<a b/c  d>", "<a/ b>",
      // Removals that could make new markup, and what renders next to a break.
      "<<!-- -->b>", "&<!-- -->lt;", "&l<!-- c -->t;", "&#<!---->60;", "&", "&amp;", ";", "&#8203;",
      "&ZeroWidthSpace;", "\xe2\x80\x8b", "\xe9\x87\x8c", "\xe7\xbb\xa7", "\xc3\xa9",
      // SVG and MathML.
      "<svg>", "</svg>", "<svg/>", "<math>", "</math>", "<![CDATA[", "]]>", "<foreignObject>", "</foreignObject>",
      "<desc>", "</desc>", "<mi>", "</mi>", "<font color=red>", "<font>", "<text xml:space=\"preserve\">",
      // What bounds an end tag's scope, and holds a table's text.
      "<table>", "</table>", "<tr>", "<td>", "</td>", "<TH>", "<caption>", "<template>", "</template>", "<select>",
      "</select>", "</html>", "\r<!-- -->\n",
  };
  // The verbatim elements: a start tag, some pieces, and (mostly) an end tag.
  static const std::vector<std::pair<std::string, std::string>> kElements = {
      {"<pre>", "</pre>"}, {"<PRE\n>", "</Pre >"}, {"<pre class=\"x>y\">", "</pre>"}, {"<listing>", "</listing>"},
      {"<textarea>", "</textarea>"}, {"<TEXTAREA name='a  b'>", "</textarea\n>"}, {"<script>", "</script>"},
      {"<SCRIPT type=\"t\">", "</script\t>"}, {"<style>", "</style>"}, {"<xmp>", "</xmp>"},
      {"<output>", "</output>"}, {"<noscript>", "</noscript>"}, {"<iframe>", "</iframe>"},
      {"<noembed>", "</noembed>"}, {"<noframes>", "</noframes>"}, {"<title>", "</title>"},
      {"<svg>", "</svg>"}, {"<math>", "</math>"}, {"<pre><!-- c -->", "</pre>"}, {"<svg><style>", "</style></svg>"},
  };
  static const std::vector<std::string> kScriptPieces = {"<!--", "-->", "<script>", "</script>", "</scripts>", "-", "<", "s = 1;"};
  std::mt19937 random(seed);
  // Uses a plain modulo, so count must not be zero.
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  std::string page;
  while (page.size() < size) {
    // Kind 0, one draw in 20, is a verbatim element. Kind 1 may add a late marker, and everything
    // else adds an ordinary piece.
    const std::size_t kind = pick(20);
    if (kind == 0) {
      const auto& [start, end] = kElements[pick(kElements.size())];
      page += start;
      for (std::size_t i = pick(8); i > 0; --i) {
        // Only the two script start tags contain "cript"; half of their inner pieces come from
        // kScriptPieces.
        page += start.find("cript") != std::string::npos && pick(2) == 0 ? kScriptPieces[pick(kScriptPieces.size())]
                                                                          : kPieces[pick(kPieces.size())];
      }
      // One element in 60 is left without its end tag.
      if (pick(60) != 0) page += end;
    } else if (kind == 1 && pick(200) == 0 && page.size() > size / 2) {
      page += pick(2) == 0 ? "<plaintext>" : "\x1b$B";  // the rest is kept: rarely, and late
    } else {
      page += kPieces[pick(kPieces.size())];
    }
  }
  // As in specialPage, truncation may split the last piece.
  page.resize(size);
  return page;
}

}  // namespace pagefilter::test
