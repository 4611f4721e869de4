// The tokenizer of the rendering-safe profile: what it takes each byte of a
// page for, and its walk over chunks against its per-byte steps.
#include "safe/html_tokenizer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <random>
#include <string>

#include "support/random_pages.h"

namespace pagefilter::detail {
namespace {

// The class of each byte, stepped one by one: t text, g tag, c comment, k
// kept.
std::string classes(const std::string& page) {
  HtmlTokenizer tokenizer;
  std::string out;
  for (const char c : page) {
    switch (tokenizer.step(static_cast<unsigned char>(c))) {
      case ByteClass::Text: out += 't'; break;
      case ByteClass::Tag: out += 'g'; break;
      case ByteClass::Comment: out += 'c'; break;
      case ByteClass::Kept: out += 'k'; break;
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::string page;
  std::string classes;
};

// Rows of what the browser reads: each page's bytes under their class.
TEST(HtmlTokenizer, ReadsEachByteAsTheBrowserDoes) {
  const Case cases[] = {
      {"text and tags", "a <b>c</b>", "ttgggtgggg"},
      {"quoted values are kept", "<a b=\"x y\">", "gggggkkkkgg"},
      {"unquoted values end at white space", "<a b=x y>", "ggggggggg"},
      {"an attribute named '=\"'", "<i =\" v=\"a b\">", "ggggggggkkkkgg"},
      {"'=' after '=' begins an unquoted value", "<i a==\" v=\"a b\">", "ggggggggggkkkkgg"},
      {"quotes in a name", "<i a\"b='c d'>", "gggggggkkkkgg"},
      {"a comment", "a<!-- b -->c", "tgkkkcccccct"},
      {"a conditional comment", "<!--[if x]>", "gkkkkkkkkkk"},
      {"a comment after a '<' that is text", "<<!---->b", "ggkkkkkkt"},
      {"a comment inside a reference", "&l<!---->t;", "ttgkkkkkktt"},
      {"a comment right after a pre start tag", "<pre><!-- x -->\n", "ggggggkkkkkkkkkk"},
      {"pre text is kept, its markup is not", "<pre>a b<i> c</i></pre> d", "gggggkkkgggkkggggggggggtt"},
      {"a comment in pre", "<pre>a<!-- x --></pre>", "gggggkgkkkccccccgggggg"},
      {"a pre end tag in a comment ends nothing", "<pre><!-- </pre> -->a b</pre>", "ggggggkkkkkkkkkkkkkkkkkgggggg"},
      {"raw text, its end tag with it", "<style>a <b></style> c", "gggggggkkkkkkkkkkkkktt"},
      {"noscript is raw text", "<noscript><!-- </noscript> x", "ggggggggggkkkkkkkkkkkkkkkktt"},
      {"title is escapable raw text", "<title>a  b</title>", "gggggggkkkkkkkkkkkk"},
      {"a value that looks like an end tag", "<noembed><b title=\"</noembed><pre>\">  a",
       "gggggggggkkkkkkkkkkkkkkkkkkkkgggggkkkkk"},
      {"svg is kept whole", "<svg><style> a </style></svg> b", "ggggkkkkkkkkkkkkkkkkkkkkkkkkgtt"},
      {"a CDATA section in svg", "<svg><![CDATA[</svg>]]></svg> b", "ggggkkkkkkkkkkkkkkkkkkkkkkkkgtt"},
      {"a tag that leaves svg", "<svg><p>a b", "ggggkkkgttt"},
      {"a script's escapes", "<script><!--<script></script>--></script> x",
       "ggggggggkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkktt"},
      {"bogus comments and declarations", "<!DOCTYPE x><?y> z", "gkkkkkkkkkkkgkkktt"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.page.size(), c.classes.size()) << c.name;
    EXPECT_EQ(classes(c.page), c.classes) << c.name;
  }
}

// Walks `page` chunk by chunk from each of `shifts` (its first bytes
// stepped): every class the walk gives, and where it leaves the tokenizer,
// must be those of stepping every byte. Where the walk stops before a
// comment opener, both step the rest of the chunk.
void expectWalkMatchesSteps(const std::string& page, std::initializer_list<std::size_t> shifts, bool stopAtOpeners) {
  const auto maskOf = [](const unsigned char* chunk, unsigned char value) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(chunk[i] == value) << i;
    return mask;
  };
  for (const std::size_t shift : shifts) {
    SCOPED_TRACE(::testing::Message() << "shift " << shift);
    HtmlTokenizer stepped;
    HtmlTokenizer walked;
    for (std::size_t i = 0; i < shift; ++i) {
      stepped.step(static_cast<unsigned char>(page[i]));
      walked.step(static_cast<unsigned char>(page[i]));
    }
    for (std::size_t at = shift; at + 64 <= page.size(); at += 64) {
      const auto* chunk = reinterpret_cast<const unsigned char*>(page.data() + at);
      MarkupMasks masks;
      masks.less = maskOf(chunk, '<');
      masks.greater = maskOf(chunk, '>');
      masks.doubleQuote = maskOf(chunk, '"');
      masks.singleQuote = maskOf(chunk, '\'');
      masks.equals = maskOf(chunk, '=');
      masks.dash = maskOf(chunk, '-');
      masks.space = maskOf(chunk, ' ');
      masks.tab = maskOf(chunk, '\t');
      masks.cr = maskOf(chunk, '\r');
      masks.lf = maskOf(chunk, '\n');
      masks.slash = maskOf(chunk, '/');
      masks.formFeed = maskOf(chunk, '\f');
      masks.ampersand = maskOf(chunk, '&');
      const ChunkClasses walk = walked.walk(chunk, masks, stopAtOpeners);
      if (!stopAtOpeners) {
        ASSERT_EQ(walk.end, 64);
      }
      ChunkClasses expected;
      for (int i = 0; i < walk.end; ++i) {
        const bool less = stepped.state() == HtmlTokenizer::State::Data && !stepped.keptOnly() && chunk[i] == '<';
        const std::uint64_t bit = std::uint64_t{1} << i;
        switch (stepped.step(chunk[i])) {
          case ByteClass::Text: expected.text |= bit; break;
          case ByteClass::Tag: expected.tag |= bit; break;
          case ByteClass::Comment: expected.comment |= bit; break;
          case ByteClass::Kept: break;
        }
        if (less) expected.less |= bit;
      }
      ASSERT_EQ(walk.text, expected.text) << "chunk at " << at;
      ASSERT_EQ(walk.tag, expected.tag) << "chunk at " << at;
      ASSERT_EQ(walk.comment, expected.comment) << "chunk at " << at;
      ASSERT_EQ(walk.less, expected.less) << "chunk at " << at;
      ASSERT_TRUE(walked == stepped) << "chunk at " << at;
      for (int i = walk.end; i < 64; ++i) {
        walked.step(chunk[i]);
        stepped.step(chunk[i]);
      }
    }
  }
}

// The walk steps only some bytes, from every offset of the chunks.
TEST(HtmlTokenizer, WalkMatchesSteps) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const std::string page = test::markupPage(20'000, seed);
    expectWalkMatchesSteps(page, {0U, 1U, 17U, 40U, 63U}, false);
    expectWalkMatchesSteps(page, {0U, 17U, 63U}, true);
  }
}

// More elements open than the tree builder's part follows: from the tag
// that gives up on, everything is kept, its '>' too.
TEST(HtmlTokenizer, WalkMatchesStepsWhereItGivesUp) {
  std::string page;
  for (int i = 0; i < 40; ++i) page += "<tbody>a <tr x=y>";
  page += std::string(200, 'b');
  expectWalkMatchesSteps(page, {0U, 3U, 30U, 63U}, false);
}

// Tags that run across chunks, cut by a chunk's end anywhere: in a name,
// between attributes, after an '=', in quoted and unquoted values, after a
// '/'; and the tags that change what follows them among them. Names
// with bytes past ASCII, whose case no step changes, among them.
TEST(HtmlTokenizer, WalkMatchesStepsAcrossLongTags) {
  static const char* const kNames[] = {"a", "DIV", "tt", "blockquote", "table", "td", "pre", "script", "svg",
                                       "title", "p", "averyveryverylongname", "TaBl\xC1\xDA", "X\xC9\xFA"};
  static const char* const kGaps[] = {" ", "\n", "\r\n", "\t\t", " \n  "};
  static const char* const kAttributes[] = {"x", "name=\"AEN2\"", "class='a  b'", "href=x/y", "v=\"a>b\"",
                                            "a= \"b\"", "a =b", "/", "c=\"d\"e", "q=\"it's\"", "=x", "<b",
                                            "t=\"x><table u=\""};
  for (unsigned seed = 0; seed < 12; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    std::string page;
    while (page.size() < 30'000) {
      page += pick(2) == 0 ? "<" : "</";
      page += kNames[pick(std::size(kNames))];
      for (std::size_t i = pick(5); i > 0; --i) {
        page += kGaps[pick(std::size(kGaps))];
        page += kAttributes[pick(std::size(kAttributes))];
      }
      if (pick(3) == 0) page += kGaps[pick(std::size(kGaps))];
      page += pick(6) == 0 ? "/>" : ">";
      if (pick(20) == 0) page += "</script></title></pre></table>";
      page += pick(2) == 0 ? "text &amp" : "\n";
    }
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    expectWalkMatchesSteps(page, {0U, 5U, 23U, 38U, 61U}, false);
    expectWalkMatchesSteps(page, {0U, 38U}, true);
  }
}

}  // namespace
}  // namespace pagefilter::detail
