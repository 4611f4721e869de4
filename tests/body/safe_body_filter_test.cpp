/*
 * Tests SafeBodyFilter. A dropped line break becomes a single space between words, while verbatim
 * elements, quoted values, conditional comments, kept comments and declarations keep their bytes.
 * Comments close where browsers close them, and a page that begins with a UTF-16 byte order mark
 * passes unchanged. Each case runs whole, split before every byte, and, for the chunked
 * implementations, at 65 shifted offsets against the per-byte Reference. Random markup pages cut
 * at random places are also checked against Reference.
 */
#include "body/safe_body_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/block_output.h"
#include "support/block_driver.h"
#include "support/random_pages.h"

namespace pagefilter::detail {
namespace {

using testing::transformInBlocks;

struct Case {
  const char* name;
  std::string in;   // after "<body>\n"
  std::string out;  // after "<body>\n"
};

// Handed to the block driver as the room past the input that each output area gets.
constexpr std::size_t kMargin = kMaxOutputPastInput;
const std::string kBodyStart = "<body>\n";

// A fresh stage for every run, so no state from one page reaches the next.
std::string run(BodyMode mode, Implementation implementation, const std::string& in,
                const std::vector<std::size_t>& cuts = {}) {
  SafeBodyFilter stage(mode, implementation);
  return transformInBlocks(stage, in, cuts, kMargin);
}

class SafeBodyTest : public testing::ImplementationTest {
 protected:
  // Each case whole and split before every byte; and, after a line of 301
  // to 365 bytes (whose break goes through and starts the count over),
  // against the per-byte rule, so that the chunks meet the case at every
  // offset.
  void expectCases(BodyMode mode, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string page = kBodyStart + c.in;
      EXPECT_EQ(run(mode, GetParam(), page), kBodyStart + c.out);
      EXPECT_EQ(run(mode, GetParam(), page, testing::everyByte(page)), kBodyStart + c.out);
      // Reference is the per-byte rule itself, so comparing it with itself would prove nothing.
      if (GetParam() == Implementation::Reference) continue;
      for (std::size_t shift = 0; shift <= 64; ++shift) {
        // The long line's break is kept because more than 300 bytes precede it, so the count
        // starts over just before the case. The shift of 0 to 64 bytes moves where the case lands
        // inside a chunk.
        const std::string shifted =
            kBodyStart + std::string(301 + shift, 'x') + "\n" + c.in + "\n" + std::string(140, 'y');
        ASSERT_TRUE(
            testing::sameBytes(run(mode, GetParam(), shifted), run(mode, Implementation::Reference, shifted)))
            << "after " << shift << " bytes";
      }
    }
  }
};

const std::string k300(300, 'x');
const std::string k150(150, 'x');

TEST_P(SafeBodyTest, DroppedBreaksLeaveASpaceBetweenWords) {
  // In "the space counts toward the 300 bytes", 150 + 1 + 150 = 301 exceeds 300, so the next break
  // is kept. Exactly 300 bytes do not exceed it, so that break becomes a space.
  expectCases(BodyMode::StripCommentsJoinLines, {
      {"LF", "a\nb", "a b"},
      {"CR LF", "a\r\nb", "a b"},
      {"CR", "a\rb", "a b"},
      {"a run of breaks", "a\n\r\n\nb", "a b"},
      {"a space before", "a \nb", "a b"},
      {"a space after", "a\n b", "a b"},
      {"between tags", "<p>\n<p>", "<p> <p>"},
      {"across a stripped comment", "a\n<!-- c -->\nb", "a b"},
      {"inside a tag", "<a\nhref=x>", "<a href=x>"},
      {"at the end", "a\n", "a"},
      {"a break that goes through owes nothing", k300 + "x\nb", k300 + "x\nb"},
      {"the space counts toward the 300 bytes", k150 + "\n" + k150 + "\nz", k150 + " " + k150 + "\nz"},
      {"300 bytes are not more than 300", k300 + "\ny", k300 + " y"},
  });
  // JoinLines alone keeps comments but still joins the breaks inside them.
  expectCases(BodyMode::JoinLines, {
      {"LF", "a\nb", "a b"},
      {"comment breaks are joined", "<!-- a\nb -->", "<!-- a b -->"},
  });
  expectCases(BodyMode::StripComments, {
      {"breaks stay", "a\nb", "a\nb"},
  });
}

TEST_P(SafeBodyTest, VerbatimElementsAndValuesKeepTheirBreaks) {
  // Output after a verbatim region resumes joining: the break after "</pre>" becomes a space while
  // the ones inside stay.
  expectCases(BodyMode::StripCommentsJoinLines, {
      {"pre", "<pre>a\n\n  b\r\n</pre>\nc", "<pre>a\n\n  b\r\n</pre> c"},
      {"a break in a pre starts the count over", "<pre>" + k300 + "\n</pre>\n" + k300 + "\nz",
       "<pre>" + k300 + "\n</pre> " + k300 + "\nz"},
      {"script", "<script>// c\nx()</script>\nb", "<script>// c\nx()</script> b"},
      {"a comment opener in a script", "<script>s='<!--'\n</script><!-- c -->b", "<script>s='<!--'\n</script>b"},
      {"a comment opener in a pre", "<pre><!-- c -->\n</pre>", "<pre><!-- c -->\n</pre>"},
      {"quoted value", "<a title=\"x\ny\">", "<a title=\"x\ny\">"},
      {"textarea", "<textarea>\na\n</textarea>", "<textarea>\na\n</textarea>"},
      {"an unclosed script keeps the rest", "<script>\na\n", "<script>\na\n"},
  });
}

TEST_P(SafeBodyTest, CommentsGoAsBrowsersCloseThem) {
  // In the '-- >' case the comment runs on to the later "-->", so only "c" remains.
  expectCases(BodyMode::StripCommentsJoinLines, {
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
  expectCases(BodyMode::StripComments, {
      {"ordinary", "a<!-- c\n -->\nb", "a\nb"},
      {"conditional", "<!--[if IE]>x<![endif]-->", "<!--[if IE]>x<![endif]-->"},
  });
  expectCases(BodyMode::JoinLines, {
      {"comments stay", "<!-- c -->", "<!-- c -->"},
  });
}

// A "<body>" inside a comment or a pre at the very start still starts the body. The region opened
// before it stays open, so that comment keeps its breaks and is not stripped, while the later
// comment is.
TEST_P(SafeBodyTest, RegionsOpenWhereTheBodyStarts) {
  for (const BodyMode mode : {BodyMode::StripComments, BodyMode::StripCommentsJoinLines}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string comment = "<!-- <body>\na\nb --> c\n<!-- d -->";
    const std::string stripped = "<!-- <body>\na\nb --> c";
    EXPECT_EQ(run(mode, GetParam(), comment),
              mode == BodyMode::StripComments ? stripped + "\n" : stripped);
    const std::string pre = "<pre>\n<body>\na\n</pre>\nc";
    EXPECT_EQ(run(mode, GetParam(), pre), mode == BodyMode::StripComments ? pre : "<pre>\n<body>\na\n</pre> c");
  }
}

// A page that begins with a UTF-16 byte order mark is no page of bytes: even
// where its bytes spell a body start, nothing after it changes.
TEST_P(SafeBodyTest, Utf16PagesPassUnchanged) {
  // The bytes FF FE open the page, so even the breaks and comments after "<body>\n" must stay.
  const std::string page = "\xFF\xFE<body>\na\nb<!-- c -->" + std::string(100, 'd') + "\n<!-- e -->";
  EXPECT_EQ(run(BodyMode::StripCommentsJoinLines, GetParam(), page), page);
}

INSTANTIATE_TEST_SUITE_P(Implementations, SafeBodyTest, ::testing::ValuesIn(kAllImplementations),
                         testing::implementationTestName);

// Every implementation against the per-byte rule on random pages of markup,
// cut at random places.
class SafeBodyRandomTest : public testing::ImplementationTest {};

// Lines of a few hundred bytes, so that breaks go through and are dropped
// in turn: all but one line break in eight become spaces.
std::string longLines(std::string page) {
  // Every eighth break stays and the other seven become spaces, so lines grow to a few hundred
  // bytes.
  std::size_t breaks = 0;
  for (char& b : page) {
    if ((b == '\n' || b == '\r') && ++breaks % 8 != 0) b = ' ';
  }
  return page;
}

TEST_P(SafeBodyRandomTest, MatchesThePerByteRule) {
  testing::RandomPages cuts(12);
  for (unsigned seed = 0; seed < 60; ++seed) {
    // Even seeds get a body start in front. Every third seed gets a 70,000-byte page and the rest
    // get 3,000 bytes, while seeds with seed % 4 of 2 or 3 get long lines behind a body start.
    std::string page = (seed % 2 == 0 ? kBodyStart : "") + testing::markupPage(seed % 3 == 0 ? 70'000 : 3'000, seed);
    if (seed % 4 >= 2) page = kBodyStart + longLines(page);
    for (const BodyMode mode : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", mode " << static_cast<int>(mode));
      // The whole-page Reference output is the expected value. Every implementation, Reference
      // included, is also run cut at random places.
      const std::string expected = run(mode, Implementation::Reference, page);
      if (GetParam() != Implementation::Reference) {
        ASSERT_TRUE(testing::sameBytes(run(mode, GetParam(), page), expected));
      }
      ASSERT_TRUE(testing::sameBytes(run(mode, GetParam(), page, cuts.cuts(page.size())), expected));
    }
  }
}

// Runs the random comparison once for every implementation in kAllImplementations.
INSTANTIATE_TEST_SUITE_P(Implementations, SafeBodyRandomTest, ::testing::ValuesIn(kAllImplementations),
                         testing::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
