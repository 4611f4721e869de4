/*
 * Checks that SafeWhitespaceNormaliser shrinks whitespace only in text and between attributes,
 * while quoted values, verbatim elements, scripts, comments, declarations and UTF-16 pages pass
 * whole. Each case goes through `run`, which feeds a fresh stage to transformInBlocks in one block
 * or cut at given offsets. Every non-Reference implementation is also compared byte for byte with
 * Implementation::Reference on pages that shift each case through 65 offsets. The random test
 * compares every implementation with Reference on generated markup, whole and cut at random
 * places.
 */
#include "whitespace/safe_whitespace_normaliser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/block_output.h"
#include "support/block_driver.h"
#include "support/random_pages.h"

namespace pagefilter::detail {
namespace {

using testing::transformInBlocks;

// One table row: `name` labels failures through SCOPED_TRACE, `in` is the page and `out` the
// output expected in every way it is cut.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// The margin handed to the block driver, taken from the library's own bound in
// core/block_output.h.
constexpr std::size_t kMargin = kMaxOutputPastInput;

// A new stage per call, so no state from one run reaches the next; with no cuts the page goes
// through in one block.
std::string run(WhitespaceMode mode, Implementation implementation, const std::string& in,
                const std::vector<std::size_t>& cuts = {}) {
  SafeWhitespaceNormaliser stage(mode, implementation);
  return transformInBlocks(stage, in, cuts, kMargin);
}

class SafeWhitespaceTest : public testing::ImplementationTest {
 protected:
  // Each case whole and split before every byte; and, after 0 to 64 bytes
  // of plain text, against the per-byte rule, so that the chunks meet the
  // case at every offset.
  void expectCases(WhitespaceMode mode, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(run(mode, GetParam(), c.in), c.out);
      EXPECT_EQ(run(mode, GetParam(), c.in, testing::everyByte(c.in)), c.out);
      // Comparing Reference with itself proves nothing, so for it only the fixed expectations
      // above are checked.
      if (GetParam() == Implementation::Reference) continue;
      for (std::size_t shift = 0; shift <= 64; ++shift) {
        // With shift 3 the page is "xxx\n" + case + "\n" + 140 'y's, so the case starts at offset
        // 4; across shifts 0 to 64 it starts at offsets 1 to 65. The line breaks end any space
        // run, so the filler cannot change how the case's first and last bytes are treated.
        const std::string page = std::string(shift, 'x') + "\n" + c.in + "\n" + std::string(140, 'y');
        // ASSERT stops at the first failing shift, and the streamed message names that shift.
        ASSERT_TRUE(testing::sameBytes(run(mode, GetParam(), page), run(mode, Implementation::Reference, page)))
            << "after " << shift << " bytes";
      }
    }
  }
};

TEST_P(SafeWhitespaceTest, BetweenTagsRunsShrinkButWordsStayApart) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, {
      {"space run", "a   b", "a b"},
      {"a tab between words becomes a space", "a\tb", "a b"},
      {"so does a run of them", "a\t\t\tb", "a b"},
      {"a tab beside a space goes", "a \tb  c\t d", "a b c d"},
      {"a tab after a line break goes", "a\n\t\tb\r\n\tc", "a\nb\r\nc"},
      {"before a tag", "a\t<b>x</b>\tc", "a <b>x</b> c"},
      {"at the page's start and end", "\ta\t", "a"},
      {"a tab before a space keeps the space", "a\t  b", "a b"},
  });
  expectCases(WhitespaceMode::DropTabs, {
      {"tabs between words", "a\tb\t\tc  d", "a b c  d"},
  });
  expectCases(WhitespaceMode::CollapseSpaces, {
      {"tabs stay", "a\tb  c", "a\tb c"},
  });
}

TEST_P(SafeWhitespaceTest, InsideTagsOnlyQuotedValuesAreKept) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, {
      {"between attributes", "<a  href=x\t\ttitle=y   >", "<a href=x title=y >"},
      {"double-quoted value", "<input value=\"three   spaces\t\">", "<input value=\"three   spaces\t\">"},
      {"single-quoted value", "<a title='x  y'  b>", "<a title='x  y' b>"},
      {"spaces around the equals sign", "<a b = \"x  y\">", "<a b = \"x  y\">"},
      {"a quote that is no value", "<a \"x  y\">", "<a \"x y\">"},
      {"a '>' inside a value ends nothing", "<a b=\"x>  y\">  z", "<a b=\"x>  y\"> z"},
      {"a tab ending the name", "<p\tclass=x>", "<p class=x>"},
  });
}

TEST_P(SafeWhitespaceTest, VerbatimElementsPassWhole) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, {
      {"pre", "<pre>a   b\t\tc\n  d</pre>  x", "<pre>a   b\t\tc\n  d</pre> x"},
      {"any letter case", "<PRE>a  b</pRe>  x", "<PRE>a  b</pRe> x"},
      {"start tag with attributes", "<pre\n class=\"a  b\">a  b</pre>", "<pre\n class=\"a  b\">a  b</pre>"},
      {"a '>' in a quoted value of the start tag", "<pre title=\"a>b\">a  b</pre>", "<pre title=\"a>b\">a  b</pre>"},
      {"end tag to its '>'", "<pre>a  </pre\t >  x", "<pre>a  </pre\t > x"},
      {"a longer name is another element", "<prefix>a  b</prefix>", "<prefix>a b</prefix>"},
      {"so is a longer end tag", "<pre>a  </prefix>  b</pre>  c", "<pre>a  </prefix>  b</pre> c"},
      {"nested pre", "<pre><pre>a  b</pre>  c</pre>  d", "<pre><pre>a  b</pre>  c</pre> d"},
      {"listing", "<listing>a  b</listing>", "<listing>a  b</listing>"},
      {"textarea", "<textarea>a  <b>  b</textarea>  c", "<textarea>a  <b>  b</textarea> c"},
      {"style", "<style>p { content: \"a  b\" }</style>", "<style>p { content: \"a  b\" }</style>"},
      {"xmp", "<xmp>a \t b</xmp>", "<xmp>a \t b</xmp>"},
      {"output", "<output>a  b</output>", "<output>a  b</output>"},
      {"plaintext never ends", "<plaintext>a  b</plaintext>  c", "<plaintext>a  b</plaintext>  c"},
      {"an element that never ends keeps the rest", "<script>a  b", "<script>a  b"},
  });
}

TEST_P(SafeWhitespaceTest, ScriptsEndWhereBrowsersEndThem) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, {
      {"a string holding an end tag ends it", "<script>s='</script>'  x", "<script>s='</script>' x"},
      {"a comment opener in a string", "<script>s='<!--'  </script>  x", "<script>s='<!--'  </script> x"},
      {"double escaped", "<script><!-- <script>  </script>  --></script>  x",
       "<script><!-- <script>  </script>  --></script> x"},
      {"escaped", "<script><!--  </script>  x", "<script><!--  </script> x"},
      {"end tag in any case", "<script>a  </SCRIPT >  x", "<script>a  </SCRIPT > x"},
  });
}

TEST_P(SafeWhitespaceTest, CommentsAndDeclarations) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, {
      {"ordinary comment", "<!-- a  b -->  c", "<!-- a b --> c"},
      {"conditional comment", "<!--[if mso]>a  b<![endif]-->", "<!--[if mso]>a  b<![endif]-->"},
      {"downlevel-revealed end", "<!--<![endif]-->  a", "<!--<![endif]--> a"},
      {"kept comment", "<!--! licence  a -->", "<!--! licence  a -->"},
      {"a pre in a comment opens nothing", "<!-- <pre> -->a  b", "<!-- <pre> -->a b"},
      {"a comment opener in a pre opens nothing", "<pre><!-- a  b</pre>  c", "<pre><!-- a  b</pre> c"},
      {"a comment closed at once", "<!-->a  b", "<!-->a b"},
      {"closed by --!>", "<!-- a --!><pre>a  b</pre>", "<!-- a --!><pre>a  b</pre>"},
      {"doctype", "<!DOCTYPE html  PUBLIC>  a", "<!DOCTYPE html  PUBLIC> a"},
      {"processing instruction", "<?xml  version=\"1.0\"?>", "<?xml  version=\"1.0\"?>"},
  });
}

TEST_P(SafeWhitespaceTest, Utf16PagesPassUnchanged) {
  // A byte-order mark FF FE, then '<', 'p', '>', two spaces and a tab, each followed by a zero
  // byte. The length is given because the zero bytes would end a C string early. The expected
  // output equals the input although it holds a space run and a tab.
  const std::string page("\xFF\xFE<\0p\0>\0 \0 \0\t\0", 14);
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, {{"little-endian", page, page}});
}

INSTANTIATE_TEST_SUITE_P(Implementations, SafeWhitespaceTest, ::testing::ValuesIn(kAllImplementations),
                         testing::implementationTestName);

// Every implementation against the per-byte rule on random pages of markup,
// cut at random places.
class SafeWhitespaceRandomTest : public testing::ImplementationTest {};

TEST_P(SafeWhitespaceRandomTest, MatchesThePerByteRule) {
  // The cut positions for every page come from this one object.
  testing::RandomPages cuts(11);
  for (unsigned seed = 0; seed < 60; ++seed) {
    // Every third seed gives a 70,000-byte page and the rest 3,000 bytes, so short and long pages
    // are both tried.
    const std::string page = testing::markupPage(seed % 3 == 0 ? 70'000 : 3'000, seed);
    for (const WhitespaceMode mode :
         {WhitespaceMode::CollapseSpaces, WhitespaceMode::DropTabs, WhitespaceMode::CollapseSpacesDropTabs}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", mode " << static_cast<int>(mode));
      // Reference, run on the whole page, is the expected output for the other runs.
      const std::string expected = run(mode, Implementation::Reference, page);
      // For Reference this whole run would be the same call that made `expected`, so it is
      // skipped.
      if (GetParam() != Implementation::Reference) {
        ASSERT_TRUE(testing::sameBytes(run(mode, GetParam(), page), expected));
      }
      // This runs for every implementation, Reference too, so Reference split at random cuts must
      // match Reference whole.
      ASSERT_TRUE(testing::sameBytes(run(mode, GetParam(), page, cuts.cuts(page.size())), expected));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, SafeWhitespaceRandomTest, ::testing::ValuesIn(kAllImplementations),
                         testing::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
