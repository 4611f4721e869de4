// The rendering-safe profile's stages, alone and together: rows of pages
// and what each mode makes of them, on every implementation, whole, split
// before every byte and shifted across the 64-byte chunks; and every
// implementation against the per-byte rules chained on random pages.
#include "safe/safe_stages.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/block_output.h"
#include "support/block_driver.h"
#include "support/random_pages.h"

namespace pagefilter::detail {
namespace {

using test::transformInBlocks;

constexpr WhitespaceMode kNoWhitespace = WhitespaceMode::Skip;
constexpr BodyMode kNoBody = BodyMode::Skip;

std::string run(WhitespaceMode whitespace, BodyMode body, Implementation implementation, const std::string& in,
                const std::vector<std::size_t>& cuts = {},
                test::OutputAreas areas = test::OutputAreas::Shared) {
  SafeStages stages(whitespace, body, implementation);
  return transformInBlocks(stages, in, cuts, kMaxOutputPastInput, areas);
}

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

const std::string kBodyStart = "<body>\n";
const std::string k300(300, 'x');
const std::string k150(150, 'x');

class SafeStagesTest : public test::ImplementationTest {
 protected:
  // Each case whole and split before every byte; and, after a line of 301
  // to 365 bytes (whose break goes through and starts the count over),
  // against the per-byte rules, so that the chunks meet the case at every
  // offset. A body start goes before each case where the body stage runs.
  void expectCases(WhitespaceMode whitespace, BodyMode body, std::initializer_list<Case> cases) {
    const std::string start = body == kNoBody ? "" : kBodyStart;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string page = start + c.in;
      EXPECT_EQ(run(whitespace, body, GetParam(), page), start + c.out);
      EXPECT_EQ(run(whitespace, body, GetParam(), page, test::everyByte(page)), start + c.out);
      if (GetParam() == Implementation::Reference) continue;
      for (std::size_t shift = 0; shift <= 64; ++shift) {
        const std::string shifted = start + std::string(301 + shift, 'x') + "\n" + c.in + "\n" + std::string(140, 'y');
        ASSERT_TRUE(test::sameBytes(run(whitespace, body, GetParam(), shifted),
                                    run(whitespace, body, Implementation::Reference, shifted)))
            << "after " << shift << " bytes";
      }
    }
  }
};

TEST_P(SafeStagesTest, TabsAndSpacesBetweenTagsShrinkButWordsStayApart) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, kNoBody, {
      {"space run", "a   b", "a b"},
      {"a tab between words becomes a space", "a\tb", "a b"},
      {"so does a run of them", "a\t\t\tb", "a b"},
      {"a tab beside a space goes", "a \tb  c\t d", "a b c d"},
      {"a tab after a line break goes", "a\n\t\tb\r\n\tc", "a\nb\r\nc"},
      {"before a tag", "a\t<b>x</b>\tc", "a <b>x</b> c"},
      {"at the page's start, and a space at its end", "\ta\t", "a "},
      {"a tab before a space keeps the space", "a\t  b", "a b"},
      {"between attributes", "<a  href=x\t\ttitle=y   >", "<a href=x title=y >"},
      {"quoted values", "<a title='x  y'  b=\"\tc  \">", "<a title='x  y' b=\"\tc  \">"},
      {"a '>' inside a value ends nothing", "<a b=\"x>  y\">  z", "<a b=\"x>  y\"> z"},
      {"a tab ending the name", "<p\tclass=x>", "<p class=x>"},
  });
  expectCases(WhitespaceMode::DropTabs, kNoBody, {
      {"tabs between words", "a\tb\t\tc  d", "a b c  d"},
  });
  expectCases(WhitespaceMode::CollapseSpaces, kNoBody, {
      {"tabs stay", "a\tb  c", "a\tb c"},
  });
}

// An attribute the tokenizer did not expect must not put it out of step:
// the browser reads '="' as a name and '=' after '=' as an unquoted value.
TEST_P(SafeStagesTest, OddAttributesKeepTheirValues) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, kNoBody, {
      {"a name that begins with '='", "<input =\"  value=\"a   b\" id=\"i1\">", "<input =\" value=\"a   b\" id=\"i1\">"},
      {"an unquoted value that begins with '='", "<input a==\"  value=\"d    e\">", "<input a==\" value=\"d    e\">"},
      {"and the page after it", "<div a==\" title=\"\t\">x  y<img alt=\"a  42\">",
       "<div a==\" title=\"\t\">x y<img alt=\"a  42\">"},
      {"quotes and '<' in a name", "<a b\"c='  ' d<e='  '>", "<a b\"c='  ' d<e='  '>"},
      {"a quote inside an unquoted value", "<a b=c\"  d=\"  \">", "<a b=c\" d=\"  \">"},
      {"backticks are no quotes", "<a b=`x  y`>", "<a b=`x y`>"},
      {"a value right after a quoted one", "<a b=\"c\"d=\"  \">", "<a b=\"c\"d=\"  \">"},
      {"'=' and quotes in a tag name", "<b=\"d  e\">", "<b=\"d e\">"},
  });
}

// pre and listing are elements like any other: inside them comments,
// tags and values are markup, and only their end tag, read as a tag, ends
// them. Their text keeps every byte.
TEST_P(SafeStagesTest, PreHoldsMarkup) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines, {
      {"an end tag in a comment", "<pre>a <!-- </pre> -->\n  if (x)   y;\n</pre>",
       "<pre>a \n  if (x)   y;\n</pre>"},
      {"an end tag in a value", "<pre><span title=\"ends with </pre>\">def</span> f():\n    return   1",
       "<pre><span title=\"ends with </pre>\">def</span> f():\n    return   1"},
      {"its own value", "<pre title=\"a  </pre>  b\">", "<pre title=\"a  </pre>  b\">"},
      {"in a script in it", "<pre><script>'</pre>'</script>\n  a</pre>\nb", "<pre><script>'</pre>'</script>\n  a</pre> b"},
      {"nested", "<pre><pre>a  b</pre>  c</pre>  d", "<pre><pre>a  b</pre>  c</pre> d"},
      {"listing", "<listing>a  b\n c</listing>", "<listing>a  b\n c</listing>"},
      {"tags in it are tags", "<pre><b  class=x>a  b</b\t></pre>", "<pre><b class=x>a  b</b ></pre>"},
      {"a comment right after the start tag stays", "<pre><!-- c -->\n\nx</pre>", "<pre><!-- c -->\n\nx</pre>"},
      {"and so does one after it", "<pre><!-- c --><!-- d -->\nx</pre>", "<pre><!-- c --><!-- d -->\nx</pre>"},
      {"one after its first line break goes", "<pre>\n<!-- c -->\nx</pre>", "<pre>\n\nx</pre>"},
      {"an unclosed pre keeps the rest", "<pre>a  b\n", "<pre>a  b\n"},
      {"a longer name is another element", "<prefix>a  b</prefix>", "<prefix>a b</prefix>"},
      {"output", "<output>a  b</output>", "<output>a  b</output>"},
      {"each ends at its own end tag", "<pre></listing>\n\n</pre>\nx", "<pre></listing>\n\n</pre> x"},
      {"an end tag out of scope ends nothing", "<pre><table><td></pre>  a</td></table></pre>  b",
       "<pre><table><td></pre>  a</td></table></pre> b"},
      {"nor does the page's", "<pre>a  b</html>  c", "<pre>a  b</html>  c"},
      {"a comment between a CR and an LF stays", "<pre>a\r<!-- c -->\nb</pre>", "<pre>a\r<!-- c -->\nb</pre>"},
  });
}

// Raw text (script, style, xmp, iframe, noembed, noframes, and noscript as
// a browser with scripting reads it) and escapable raw text (textarea,
// title) end only at their end tag; nothing inside is markup.
TEST_P(SafeStagesTest, RawTextIsKept) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines, {
      {"noscript", "<noscript><!-- fallback </noscript>\n<p>shown</p>\n<!-- end --></noscript>",
       "<noscript><!-- fallback </noscript> <p>shown</p>\n</noscript>"},
      {"a value that ends it", "<noembed><b title=\"</noembed><pre>\">  a    b",
       "<noembed><b title=\"</noembed><pre>\">  a    b"},
      {"iframe", "<iframe>a  <!-- b -->\n</iframe>", "<iframe>a  <!-- b -->\n</iframe>"},
      {"noframes", "<noframes>a\t\tb</noframes>", "<noframes>a\t\tb</noframes>"},
      {"title", "<title>a  <b>  b</title>  c", "<title>a  <b>  b</title> c"},
      {"textarea", "<textarea>\na  <!-- b -->\n</textarea>", "<textarea>\na  <!-- b -->\n</textarea>"},
      {"style", "<style>p { content: \"a  b\" }</style>", "<style>p { content: \"a  b\" }</style>"},
      {"xmp", "<xmp>a \t b</xmp>", "<xmp>a \t b</xmp>"},
      {"the end tag is a tag", "<style>a  </style\t x=\">\"  >  b", "<style>a  </style x=\">\" > b"},
      {"any letter case", "<STYLE>a  </sTyLe>  b", "<STYLE>a  </sTyLe> b"},
      {"a longer end tag ends nothing", "<xmp>a  </xmpx>  b</xmp>", "<xmp>a  </xmpx>  b</xmp>"},
      {"select, which parsers read differently", "<select><noembed><!</noembed\t></select>  x",
       "<select><noembed><!</noembed\t></select> x"},
      {"plaintext never ends", "<plaintext>a  b</plaintext>  c", "<plaintext>a  b</plaintext>  c"},
      {"an element that never ends keeps the rest", "<script>a  b", "<script>a  b"},
      {"a script string holding an end tag ends it", "<script>s='</script>'  x", "<script>s='</script>' x"},
      {"double escaped", "<script><!-- <script>  </script>  --></script>  x",
       "<script><!-- <script>  </script>  --></script> x"},
  });
}

// Inside <svg> and <math> everything is kept: CDATA sections, style and
// script that hold markup there, xml:space. The content ends at its end tag
// or at a tag that leaves it.
TEST_P(SafeStagesTest, SvgAndMathAreKept) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines, {
      {"text", "<svg><text xml:space=\"preserve\">a   b\n c</text></svg>  x",
       "<svg><text xml:space=\"preserve\">a   b\n c</text></svg> x"},
      {"a CDATA section", "<svg><![CDATA[ <!-- a   b --> </svg> ]]></svg>\nx",
       "<svg><![CDATA[ <!-- a   b --> </svg> ]]></svg> x"},
      {"style is markup there", "<svg><style><!-- </style> --></style></svg>  x",
       "<svg><style><!-- </style> --></style></svg> x"},
      {"comments stay", "<svg><!--  c  --></svg>", "<svg><!--  c  --></svg>"},
      {"nested", "<svg><svg></svg>  a</svg>  b", "<svg><svg></svg>  a</svg> b"},
      {"foreignObject holds HTML, raw text and all",
       "<svg><foreignObject><style></svg>  </style></foreignObject>  a</svg>  b",
       "<svg><foreignObject><style></svg>  </style></foreignObject>  a</svg> b"},
      {"math", "<math><mi>x  y</mi></math>  z", "<math><mi>x  y</mi></math> z"},
      {"a tag that leaves it", "<svg><circle/>  <p>a  b", "<svg><circle/>  <p>a b"},
      {"<svg/> holds nothing", "<svg/>a  b", "<svg/>a b"},
      {"font with a size leaves it", "<svg><font size=2>a  b", "<svg><font size=2>a b"},
      {"font without one does not", "<svg><font>a  b", "<svg><font>a  b"},
      {"an integration point's end tag while HTML is open in it",
       "<svg><foreignObject><p></foreignObject><pre></pre>  ", "<svg><foreignObject><p></foreignObject><pre></pre>  "},
      {"annotation-xml that holds HTML", "<math><annotation-xml encoding=\"Text/HTML\"></p><pre></pre>  ",
       "<math><annotation-xml encoding=\"Text/HTML\"></p><pre></pre>  "},
      {"annotation-xml that does not", "<math><annotation-xml></p>a  b", "<math><annotation-xml></p>a b"},
      {"an end tag that names no element open in an integration point",
       "<svg><foreignObject><p></r></foreignObject><pre></pre>  ", "<svg><foreignObject><p></r></foreignObject><pre></pre>  "},
      {"MathML in an integration point", "<svg><foreignObject></title><math m><mtext><b></b>\t",
       "<svg><foreignObject></title><math m><mtext><b></b>\t"},
  });
}

// A comment whose removal would join its neighbours into new markup stays.
TEST_P(SafeStagesTest, RemovingACommentMakesNoMarkup) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines, {
      {"a tag", "Write <<!-- -->b>bold<<!-- -->/b>", "Write <<!-- -->b>bold<<!-- -->/b>"},
      {"a script", "<<!---->script>alert(1)<<!---->/script>", "<<!---->script>alert(1)<<!---->/script>"},
      {"a reference", "&<!-- -->lt; &l<!-- -->t; &#<!-- -->60;", "&<!-- -->lt; &l<!-- -->t; &#<!-- -->60;"},
      {"a comment after one kept goes", "<<!-- a --><!-- b -->b>", "<<!-- a -->b>"},
      {"after a word it goes", "a<!-- -->b &amp; c<!-- -->d", "ab &amp; cd"},
      {"in a table's text it stays", "<table>-<!--> <tr><td>a<!-- -->b", "<table>-<!--> <tr><td>ab"},
      {"after a CR, tabs dropped between, it stays", "a\r\t\t<!-- c -->b", "a\r<!-- c -->b"},
  });
}

// A dropped break becomes a space only where a space renders as the break
// does: next to a zero-width space, between two wide characters, or before
// a tag that does not end the line (a zero-width space may follow it), the
// break stays.
TEST_P(SafeStagesTest, BreaksStayWhereASpaceWouldShow) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines, {
      {"between words", "a\nb", "a b"},
      {"between tags that end lines", "</p>\n<p>x</li>\r\n<li>", "</p> <p>x</li> <li>"},
      {"after a zero-width space", "long\xe2\x80\x8b\nword", "long\xe2\x80\x8b\nword"},
      {"before one", "long\n\xe2\x80\x8bword", "long\n\xe2\x80\x8bword"},
      {"references", "a&#8203;\nb c\n&ZeroWidthSpace;d", "a&#8203;\nb c\n&ZeroWidthSpace;d"},
      {"between wide characters", "\xe9\x87\x8c\n\xe7\xbb\xa7", "\xe9\x87\x8c\n\xe7\xbb\xa7"},
      {"after one, through a tag", "\xe9\x87\x8c</b>\n<b>x", "\xe9\x87\x8c</b>\n<b>x"},
      {"before an inline tag", "long\n<b>\xe2\x80\x8bword</b>", "long\n<b>\xe2\x80\x8bword</b>"},
      {"before a comment that stays", "a\n<!--[if x]>", "a\n<!--[if x]>"},
      {"past a comment that goes", "a\n<!-- c -->\nb", "a b"},
      {"spaces around it", "x \n &amp; y\t\n\t<i>", "x \n&amp; y\n<i>"},
      {"CR LF", "x\r\n&amp;", "x\r\n&amp;"},
      {"a run keeps its last break", "x\n\n\r\n &amp;", "x\r\n&amp;"},
      {"ASCII on both sides", "a.\n<p>", "a. <p>"},
      {"a name with NUL bytes is no element's", "a\n<p" + std::string(3, '\0') + ">b", "a\n<p" + std::string(3, '\0') + ">b"},
      {"a break that goes through owes nothing", k300 + "x\nb", k300 + "x\nb"},
      {"tag names in any case", "a\n<P>b\n<B>c\n</Div>d\n<I>", "a <P>b\n<B>c </Div>d\n<I>"},
      {"names of eight bytes and more", "a\n<fieldset>b\n<FigCaption>c\n<figcaptions>d\n<colgroup>e\n<BLOCKQUOTE>",
       "a <fieldset>b <FigCaption>c\n<figcaptions>d <colgroup>e <BLOCKQUOTE>"},
      {"a name ends at white space or '/'", "a\n<p\tclass=x>b\n<br/>c\n<b\fx>d\n<Li\r\n>",
       "a <p class=x>b <br/>c\n<b\fx>d <Li >"},
      {"each break of such a run stays", "\xe9\x87\x8c\n\n\xe7\xbb\xa7 x;\n\ny", "\xe9\x87\x8c\n\n\xe7\xbb\xa7 x;\n\ny"},
  });
  // Where spaces are not collapsed, the break takes the place of the last
  // two of them.
  expectCases(WhitespaceMode::DropTabs, BodyMode::StripCommentsJoinLines, {
      {"two spaces", "x\r\n  &amp;", "x\r\n&amp;"},
      {"three spaces", "x\r\n   &amp; y\n   <b>", "x \r\n&amp; y  \n<b>"},
      {"a word after them", "x\r\n   y", "x   y"},
  });
}

TEST_P(SafeStagesTest, DroppedBreaksLeaveASpaceBetweenWords) {
  expectCases(kNoWhitespace, BodyMode::StripCommentsJoinLines, {
      {"LF", "a\nb", "a b"},
      {"CR LF", "a\r\nb", "a b"},
      {"CR", "a\rb", "a b"},
      {"a run of breaks", "a\n\r\n\nb", "a b"},
      {"a space before", "a \nb", "a b"},
      {"a space after", "a\n b", "a b"},
      {"inside a tag", "<a\nhref=x>", "<a href=x>"},
      {"the page's last break stays", "a\n", "a\n"},
      {"the space counts toward the 300 bytes", k150 + "\n" + k150 + "\nz", k150 + " " + k150 + "\nz"},
      {"300 bytes are not more than 300", k300 + "\ny", k300 + " y"},
      {"a break dropped after one that goes through", k300 + "x\nb\nc", k300 + "x\nb c"},
  });
  expectCases(kNoWhitespace, BodyMode::JoinLines, {
      {"LF", "a\nb", "a b"},
      {"comments stay as they are", "<!-- a\nb -->", "<!-- a\nb -->"},
  });
  expectCases(kNoWhitespace, BodyMode::StripComments, {
      {"breaks stay", "a\nb", "a\nb"},
  });
}

TEST_P(SafeStagesTest, CommentsGoAsBrowsersCloseThem) {
  expectCases(kNoWhitespace, BodyMode::StripCommentsJoinLines, {
      {"ordinary", "a<!-- c -->b", "ab"},
      {"conditional", "<!--[if mso]>\nx\n<![endif]-->", "<!--[if mso]>\nx\n<![endif]-->"},
      {"downlevel-revealed end", "<!--<![endif]-->", "<!--<![endif]-->"},
      {"kept", "<!--! licence -->", "<!--! licence -->"},
      {"closed at once", "<!-->a<!--->b", "ab"},
      {"closed by --!>", "<!-- a --!>b", "b"},
      {"a '>' after two hyphens and a space closes nothing", "<!-- a -- >b -->c", "c"},
      {"declaration", "<!DOCTYPE x>", "<!DOCTYPE x>"},
      {"failed openers are text", "a<!-b<!c<", "a<!-b<!c<"},
      {"an unclosed comment goes", "a<!-- b", "a"},
  });
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripComments, {
      {"ordinary", "a<!-- c\n -->\nb", "a\nb"},
      {"its white space is kept where it stays", "<!--[if IE]>a  b<![endif]-->", "<!--[if IE]>a  b<![endif]-->"},
  });
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::JoinLines, {
      {"a comment that stays keeps its white space", "<!--  a \n b -->", "<!--  a \n b -->"},
  });
}

// Tabs dropped between a comment that stays for the CR before it and the
// next comment: the space in their place comes between the CR and the
// second comment, which is removed as an ordinary one. The first comment
// holds the body tag, so the chunks after it go on masks with the
// whitespace stage's tokenizer walking for both stages.
TEST_P(SafeStagesTest, ASpaceForDroppedTabsPartsACrFromTheNextComment) {
  const std::string page = "a\r\t<!-- head <body>\n-->\t\t<!-- " + std::string(80, 'x') + " -->b";
  const std::string removed = "a\r<!-- head <body>\n--> b";
  for (const WhitespaceMode whitespace : {WhitespaceMode::DropTabs, WhitespaceMode::CollapseSpacesDropTabs}) {
    for (const BodyMode body : {BodyMode::StripComments, BodyMode::StripCommentsJoinLines}) {
      SCOPED_TRACE(testing::Message() << "modes " << static_cast<int>(whitespace) << "/" << static_cast<int>(body));
      EXPECT_EQ(run(whitespace, body, GetParam(), page), removed);
    }
  }
}

TEST_P(SafeStagesTest, RegionsOpenWhereTheBodyStarts) {
  for (const BodyMode mode : {BodyMode::StripComments, BodyMode::StripCommentsJoinLines}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string comment = "<!-- <body>\na\nb --> c\n<!-- d -->";
    const std::string stripped = "<!-- <body>\na\nb --> c";
    EXPECT_EQ(run(kNoWhitespace, mode, GetParam(), comment), stripped + "\n");
    const std::string pre = "<pre>\n<body>\na\n</pre>\nc";
    EXPECT_EQ(run(kNoWhitespace, mode, GetParam(), pre),
              mode == BodyMode::StripComments ? pre : "<pre>\n<body>\na\n</pre> c");
  }
}

// A page that is not bytes of ASCII markup passes unchanged: one in UTF-16
// from its start, one that switches character sets with an ESC (ISO-2022-JP)
// from the ESC on.
TEST_P(SafeStagesTest, PagesThatAreNotAsciiMarkupPassUnchanged) {
  const std::string utf16 = "\xFF\xFE<body>\na\nb<!-- c -->" + std::string(100, 'd') + "\n<!-- e -->";
  EXPECT_EQ(run(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines, GetParam(), utf16), utf16);
  const std::string jis = "\x1b$B<!--0!0\"0-->\x1b(B  a\n<!-- b -->";
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines, {
      {"from the ESC on", "a  b\n" + jis, "a b\n" + jis},
      {"a comment being removed is opened again", "a<!-- x \x1b$B-->", "a<!--\x1b$B-->"},
      {"what is held goes out", "a<!-\x1b$B", "a<!-\x1b$B"},
  });
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, kNoBody, {
      {"the whitespace stage too", "a\t b\t\x1b$B \t c", "a b \x1b$B \t c"},
  });
}

INSTANTIATE_TEST_SUITE_P(Implementations, SafeStagesTest, testing::ValuesIn(kAllImplementations),
                         test::implementationTestName);

// Every implementation against the per-byte rules chained, on random pages
// of markup cut into blocks at random places, each block's output in an
// area of exactly its room so that a sanitizer sees a write past it.
class SafeStagesRandomTest : public test::ImplementationTest {};

// Lines of a few hundred bytes, so that breaks go through and are dropped
// in turn: all but one line break in eight become spaces.
std::string longLines(std::string page) {
  std::size_t breaks = 0;
  for (char& b : page) {
    if ((b == '\n' || b == '\r') && ++breaks % 8 != 0) b = ' ';
  }
  return page;
}

std::string randomPage(unsigned seed) {
  const std::string markup = test::markupPage(seed % 3 == 0 ? 60'000 : 4'000, seed);
  switch (seed % 4) {
    case 0: return kBodyStart + markup;
    case 1: return test::markupPage(9'000, seed + 1000) + "\n<html><body class=\"x\">\r\n" + markup;
    case 2: return markup;
    default: return kBodyStart + longLines(markup);
  }
}

TEST_P(SafeStagesRandomTest, MatchesThePerByteRulesChained) {
  test::RandomPages cuts(7);
  for (unsigned seed = 0; seed < 24; ++seed) {
    const std::string page = randomPage(seed);
    for (int whitespace = 0; whitespace <= 3; ++whitespace) {
      for (int body = 4; body <= 7; ++body) {
        if (whitespace == 3 && body == 7) continue;
        const auto w = static_cast<WhitespaceMode>(whitespace);
        const auto b = static_cast<BodyMode>(body);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", modes " << whitespace << "/" << body);
        const std::string expected = run(w, b, Implementation::Reference, page);
        ASSERT_TRUE(test::sameBytes(run(w, b, GetParam(), page), expected));
        ASSERT_TRUE(test::sameBytes(
            run(w, b, GetParam(), page, cuts.cuts(page.size()), test::OutputAreas::Exact), expected));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, SafeStagesRandomTest, testing::ValuesIn(kAllImplementations),
                         test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
