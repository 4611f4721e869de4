// The two stage entries as whole stages, in a working directory, through the
// real block pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "body/body_filter.h"
#include "program/stage_contract.h"
#include "support/block_driver.h"
#include "support/files.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::program {
namespace {

using detail::BodyFilter;
using detail::Implementation;
using detail::kBlockSize;
using detail::WhitespaceNormaliser;

// Plain text with tags and CR LF lines, so that every filter has work.
std::string fillerPage(const std::string& head, std::size_t size) {
  std::string page = head;
  for (std::size_t i = 0; page.size() < size; ++i) {
    page += (i % 5 == 0) ? "a line of text long enough to matter, with <b>tags</b>\r\n" : "ab <p>cd</p>\r\n";
  }
  page.resize(size);
  return page;
}

// The stage as a whole, in a working directory, through the real block pass.
class WhitespaceStageTest : public testing::Test {
 protected:
  test::InTempDir cwd;
};

TEST_F(WhitespaceStageTest, CollapsesARunAcrossEveryBlockBoundary) {
  // Spaces at kBlockSize - 1 and kBlockSize, with text on their other sides:
  // once before a second full block, once before a short final block.
  for (const std::size_t size : {std::size_t{2} * kBlockSize, std::size_t{kBlockSize} + 2}) {
    for (const WhitespaceMode mode : {WhitespaceMode::CollapseSpaces, WhitespaceMode::CollapseSpacesDropTabs}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " mode " << static_cast<int>(mode));
      std::string page(size, 'x');
      page[kBlockSize - 1] = ' ';
      page[kBlockSize] = ' ';
      test::writeFile("abcx0_", page);
      ASSERT_EQ(runWhitespaceStage(static_cast<std::int32_t>(mode)), kSuccess);
      std::string expected = page;
      expected.erase(kBlockSize, 1);
      EXPECT_EQ(test::readFile("abcx1_"), expected);
    }
  }
}

TEST_F(WhitespaceStageTest, AModeThatSelectsNothingLeavesAnEmptyOutput) {
  for (const std::int32_t mode : {4, 7, -1}) {
    SCOPED_TRACE(mode);
    test::writeFile("abcx0_", "a  b\t");
    test::writeFile("abcx1_", "old");
    EXPECT_EQ(runWhitespaceStage(mode), kSuccess);
    EXPECT_EQ(test::readFile("abcx1_"), "");
  }
}

TEST_F(WhitespaceStageTest, AMissingInputLeavesTheOutputAsItWas) {
  test::writeFile("abcx1_", "old");
  EXPECT_EQ(runWhitespaceStage(PAGEFILTER_WHITESPACE_COLLAPSE_SPACES), kFailure);
  EXPECT_EQ(test::readFile("abcx1_"), "old");
}

// The stage as a whole, in a working directory, through the real block pass.
class BodyFilterStageTest : public testing::Test {
 protected:
  test::InTempDir cwd;
};

TEST_F(BodyFilterStageTest, FiltersAWholeFile) {
  const std::string page = fillerPage("<head><!-- kept -->\r\n<body>\r\n", 3 * kBlockSize + 17) + "<!--";
  test::writeFile("abcx1_", page);
  for (const BodyMode mode : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ASSERT_EQ(runBodyFilterStage(static_cast<std::int32_t>(mode)), kSuccess);
    BodyFilter filter(mode, Implementation::Reference);
    EXPECT_TRUE(test::sameBytes(test::readFile("abcx2_").value_or(""),
                                   test::transformInBlocks(filter, page)));
  }
}

TEST_F(BodyFilterStageTest, AModeThatSelectsNothingLeavesAnEmptyOutput) {
  for (const std::int32_t mode : {0, 8, -1}) {
    SCOPED_TRACE(mode);
    test::writeFile("abcx1_", "<body>\nx");
    test::writeFile("abcx2_", "old");
    EXPECT_EQ(runBodyFilterStage(mode), kSuccess);
    EXPECT_EQ(test::readFile("abcx2_"), "");
  }
}

TEST_F(BodyFilterStageTest, AMissingInputLeavesTheOutputAsItWas) {
  test::writeFile("abcx2_", "old");
  EXPECT_EQ(runBodyFilterStage(PAGEFILTER_BODY_STRIP_COMMENTS), kFailure);
  EXPECT_EQ(test::readFile("abcx2_"), "old");
}

}  // namespace
}  // namespace pagefilter::program
