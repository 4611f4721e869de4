/*
 * Checks WhitespaceNormaliser's plain byte rule, which ignores markup. Spaces after a space are
 * dropped, tabs are dropped, or both, depending on the mode. Each case runs whole and split before
 * every byte, each time on a new normaliser. A 3,000-byte mixed input is checked against a small
 * model of the rule, cut at a fixed step of several sizes.
 */
#include "whitespace/whitespace_normaliser.h"

#include <gtest/gtest.h>

#include <string>

#include "support/block_driver.h"

namespace pagefilter::detail {
namespace {

using test::transformInBlocks;

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

class WhitespaceNormaliserTest : public test::ImplementationTest {
 protected:
  // Runs every case in one block and split before every byte.
  void expectCases(WhitespaceMode mode, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WhitespaceNormaliser whole(mode, GetParam());
      EXPECT_EQ(transformInBlocks(whole, c.in), c.out);
      WhitespaceNormaliser split(mode, GetParam());
      EXPECT_EQ(transformInBlocks(split, c.in, test::everyByte(c.in)), c.out);
    }
  }
};

// CR, LF, NUL, 0xA0, vertical tab and form feed must all pass in every mode. The length is given
// because of the embedded NUL.
const std::string kOtherBytes("\r\n\r\n\0\xA0\xFF\x0B\x0C", 9);

TEST_P(WhitespaceNormaliserTest, CollapseSpaces) {
  expectCases(WhitespaceMode::CollapseSpaces, {
      {"space run", "a   b", "a b"},
      {"tabs and single spaces pass", "a\t\tb \t c", "a\t\tb \t c"},
      {"a line break ends a run", "a \n    b", "a \n b"},
      {"spaces only", "          ", " "},
      {"runs at both ends", "  a  ", " a "},
      {"other bytes pass", kOtherBytes, kOtherBytes},
      {"0xA0 is no space", "a \xA0 b", "a \xA0 b"},
      {"empty", "", ""},
  });
}

TEST_P(WhitespaceNormaliserTest, DropTabs) {
  expectCases(WhitespaceMode::DropTabs, {
      {"tabs go, spaces stay", "a\tb  ", "ab  "},
      {"tabs only", "\t\t\t", ""},
      {"other bytes pass", kOtherBytes, kOtherBytes},
  });
}

TEST_P(WhitespaceNormaliserTest, CollapseSpacesDropTabs) {
  expectCases(WhitespaceMode::CollapseSpacesDropTabs, {
      {"a removed tab still ends a run", "a \t b", "a  b"},
      {"spaces between tabs", "a\t  \tb", "a b"},
      {"tabs only", "\t\t\t", ""},
      {"spaces only", "          ", " "},
      {"a line break ends a run", "x\r\n    y", "x\r\n y"},
      {"other bytes pass", kOtherBytes, kOtherBytes},
  });
}

// A longer mixed input against a plain model of the rule, cut into blocks of
// many sizes, so that chunk edges of any scanning width are crossed.
TEST_P(WhitespaceNormaliserTest, MatchesTheRuleAtEveryChunkAlignment) {
  std::string input;
  // The pattern has 23 bytes and 13 is coprime to 23, so i*13 mod 23 visits every byte of it in a
  // scrambled order. The closing NUL at index 23 is never reached.
  for (int i = 0; i < 3000; ++i) input += "  \t \t\ta b  \t  c\r\n     d"[(i * 13) % 23];
  for (const WhitespaceMode mode : {WhitespaceMode::CollapseSpaces, WhitespaceMode::DropTabs, WhitespaceMode::CollapseSpacesDropTabs}) {
    std::string expected;
    bool previousWasSpace = false;
    for (const char b : input) {
      // A byte is skipped if it is a tab and the mode drops tabs, or if it is a space after a
      // space and the mode collapses spaces.
      const bool skip = (mode != WhitespaceMode::CollapseSpaces && b == '\t') ||
                        (mode != WhitespaceMode::DropTabs && b == ' ' && previousWasSpace);
      if (!skip) expected += b;
      // This follows the input, not the output, so in "a \t b" with both rules the dropped tab
      // still ends the run.
      previousWasSpace = b == ' ';
    }
    for (const std::size_t step : {1u, 7u, 15u, 16u, 17u, 31u, 64u, 1000u}) {
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " step " << step);
      std::vector<std::size_t> cuts;
      // Cuts fall at each multiple of `step` below the input size. Step 1000 on 3,000 bytes gives
      // cuts at 1000 and 2000, and step 1 splits before every byte.
      for (std::size_t at = step; at < input.size(); at += step) cuts.push_back(at);
      WhitespaceNormaliser normaliser(mode, GetParam());
      EXPECT_EQ(transformInBlocks(normaliser, input, cuts), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, WhitespaceNormaliserTest,
                         testing::ValuesIn(kAllImplementations), test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
