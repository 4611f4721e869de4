#include "whitespace/whitespace_normaliser.h"

#include <gtest/gtest.h>

#include <string>

#include "run/stage_contract.h"
#include "support/block_driver.h"
#include "support/files.h"

namespace pagefilter {
namespace {

using testing::transformInBlocks;

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

class WhitespaceNormaliserTest : public testing::ImplementationTest {
 protected:
  // Runs every case in one block and split before every byte.
  void expectCases(std::int32_t mode, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WhitespaceNormaliser whole(mode, GetParam());
      EXPECT_EQ(transformInBlocks(whole, c.in), c.out);
      WhitespaceNormaliser split(mode, GetParam());
      EXPECT_EQ(transformInBlocks(split, c.in, testing::everyByte(c.in)), c.out);
    }
  }
};

const std::string kOtherBytes("\r\n\r\n\0\xA0\xFF\x0B\x0C", 9);

TEST_P(WhitespaceNormaliserTest, CollapseSpaces) {
  expectCases(CollapseSpaces, {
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
  expectCases(DropTabs, {
      {"tabs go, spaces stay", "a\tb  ", "ab  "},
      {"tabs only", "\t\t\t", ""},
      {"other bytes pass", kOtherBytes, kOtherBytes},
  });
}

TEST_P(WhitespaceNormaliserTest, CollapseSpacesDropTabs) {
  expectCases(CollapseSpacesDropTabs, {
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
  for (int i = 0; i < 3000; ++i) input += "  \t \t\ta b  \t  c\r\n     d"[(i * 13) % 23];
  for (const std::int32_t mode : {CollapseSpaces, DropTabs, CollapseSpacesDropTabs}) {
    std::string expected;
    bool previousWasSpace = false;
    for (const char b : input) {
      const bool skip = (mode != CollapseSpaces && b == '\t') ||
                        (mode != DropTabs && b == ' ' && previousWasSpace);
      if (!skip) expected += b;
      previousWasSpace = b == ' ';
    }
    for (const std::size_t step : {1u, 7u, 15u, 16u, 17u, 31u, 64u, 1000u}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " step " << step);
      std::vector<std::size_t> cuts;
      for (std::size_t at = step; at < input.size(); at += step) cuts.push_back(at);
      WhitespaceNormaliser normaliser(mode, GetParam());
      EXPECT_EQ(transformInBlocks(normaliser, input, cuts), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, WhitespaceNormaliserTest,
                         ::testing::ValuesIn(kAllImplementations), testing::implementationTestName);

// The stage as a whole, in a working directory, through the real block pass.
class WhitespaceStageTest : public ::testing::Test {
 protected:
  testing::InTempDir cwd;
};

TEST_F(WhitespaceStageTest, CollapsesARunAcrossEveryBlockBoundary) {
  // Spaces at kBlockSize - 1 and kBlockSize, with text on their other sides:
  // once before a second full block, once before a short final block.
  for (const std::size_t size : {std::size_t{2} * kBlockSize, std::size_t{kBlockSize} + 2}) {
    for (const std::int32_t mode : {CollapseSpaces, CollapseSpacesDropTabs}) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " mode " << mode);
      std::string page(size, 'x');
      page[kBlockSize - 1] = ' ';
      page[kBlockSize] = ' ';
      testing::writeFile("abcx0_", page);
      ASSERT_EQ(runWhitespaceStage(mode), kSuccess);
      std::string expected = page;
      expected.erase(kBlockSize, 1);
      EXPECT_EQ(testing::readFile("abcx1_"), expected);
    }
  }
}

TEST_F(WhitespaceStageTest, AModeThatSelectsNothingLeavesAnEmptyOutput) {
  for (const std::int32_t mode : {4, 7, -1}) {
    SCOPED_TRACE(mode);
    testing::writeFile("abcx0_", "a  b\t");
    testing::writeFile("abcx1_", "old");
    EXPECT_EQ(runWhitespaceStage(mode), kSuccess);
    EXPECT_EQ(testing::readFile("abcx1_"), "");
  }
}

TEST_F(WhitespaceStageTest, AMissingInputLeavesTheOutputAsItWas) {
  testing::writeFile("abcx1_", "old");
  EXPECT_EQ(runWhitespaceStage(CollapseSpaces), kFailure);
  EXPECT_EQ(testing::readFile("abcx1_"), "old");
}

}  // namespace
}  // namespace pagefilter
