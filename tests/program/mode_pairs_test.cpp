// Every mode pair on the bundled example page, run as a process: the files
// must be what the stages' reference paths make of the page in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "body/body_filter.h"
#include "support/block_driver.h"
#include "support/files.h"
#include "support/program.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::program {
namespace {

namespace fs = std::filesystem;
using detail::BodyFilter;
using detail::Implementation;
using detail::WhitespaceNormaliser;

TEST(ModePairs, EachPairRunsItsStagesOnTheExamplePage) {
  const std::optional<std::string> page =
      test::readFile(fs::path(PAGEFILTER_EXAMPLE_DIR) / "abcx0_");
  // The page must hold a tab and a comment opener, so that the whitespace and body modes have
  // something to change.
  ASSERT_TRUE(page && page->find('\t') != std::string::npos && page->find("<!--") != std::string::npos);
  const std::string previous = "left by an earlier run";

  // Whitespace modes are numbered 0 to 3 and body modes 4 to 7. Every number must map to a mode,
  // since the result is dereferenced below.
  for (std::int32_t whitespaceMode = 0; whitespaceMode <= 3; ++whitespaceMode) {
    for (std::int32_t bodyMode = 4; bodyMode <= 7; ++bodyMode) {
      SCOPED_TRACE(testing::Message() << whitespaceMode << "/" << bodyMode);
      test::TempDir dir;
      // CR LF line ends still parse, because each mode number is a single digit.
      test::writeFile(dir / "config.ini", std::to_string(whitespaceMode) + "\r\n" +
                                              std::to_string(bodyMode) + "\r\n");
      test::writeFile(dir / "abcx0_", *page);
      // Where the whitespace stage is skipped, the body stage reads this.
      test::writeFile(dir / "abcx1_", *page);
      test::writeFile(dir / "abcx2_", previous);

      const test::ProgramResult result = test::runProgram(dir.path());
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.printed, "");
      EXPECT_EQ(test::readFile(dir / "eflag.ini"), "0");

      std::string expected1 = *page;
      if (const WhitespaceMode mode = *whitespaceModeOf(whitespaceMode); mode != WhitespaceMode::Skip) {
        WhitespaceNormaliser normaliser(mode, Implementation::Reference);
        expected1 = test::transformInBlocks(normaliser, *page);
        // Every whitespace mode other than Skip must change the example page.
        EXPECT_NE(expected1, *page);
      }
      // When the first stage is skipped, abcx1_ keeps the page written earlier, and the body stage
      // reads that.
      EXPECT_EQ(test::readFile(dir / "abcx1_"), expected1);

      // A skipped body stage leaves abcx2_ with its earlier bytes.
      std::string expected2 = previous;
      if (const BodyMode mode = *bodyModeOf(bodyMode); mode != BodyMode::Skip) {
        BodyFilter filter(mode, Implementation::Reference);
        // The body stage's expected input is whatever abcx1_ holds after the first stage.
        expected2 = test::transformInBlocks(filter, expected1);
      }
      EXPECT_EQ(test::readFile(dir / "abcx2_"), expected2);
    }
  }
}

}  // namespace
}  // namespace pagefilter::program
