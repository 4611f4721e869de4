// The run: its two stage entries as whole stages, in a working directory,
// through the real block pass; its status file; and the program as its
// callers see it: files in a working directory, the status byte and the exit
// code, and nothing printed.
#include "program/run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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
using detail::kBlockSize;
using detail::WhitespaceNormaliser;

// Plain text with tags and CR LF lines, so that every filter has work.
std::string fillerPage(const std::string& head, std::size_t size) {
  // Starts from head and appends lines until size is reached, every fifth one the long line; the
  // resize then cuts the last line, or a head longer than size, at exactly size bytes.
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
  // The test bodies open abcx0_, abcx1_ and abcx2_ by bare name, so they act on whatever working
  // directory this member sets up.
  test::InTempDir cwd;
};

TEST_F(WhitespaceStageTest, CollapsesARunAcrossEveryBlockBoundary) {
  // Spaces at kBlockSize - 1 and kBlockSize, with text on their other sides:
  // once before a second full block, once before a short final block.
  for (const std::size_t size : {std::size_t{2} * kBlockSize, std::size_t{kBlockSize} + 2}) {
    // The page holds no tab, so both modes must give the same bytes.
    for (const WhitespaceMode mode : {WhitespaceMode::CollapseSpaces, WhitespaceMode::CollapseSpacesDropTabs}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " mode " << static_cast<int>(mode));
      std::string page(size, 'x');
      page[kBlockSize - 1] = ' ';
      page[kBlockSize] = ' ';
      test::writeFile("abcx0_", page);
      ASSERT_EQ(runWhitespaceStage(static_cast<std::int32_t>(mode)), kSuccess);
      std::string expected = page;
      // One of the two spaces is left and erasing either gives the same string, so the output is
      // one byte shorter: kBlockSize + 1 bytes for the short case.
      expected.erase(kBlockSize, 1);
      EXPECT_EQ(test::readFile("abcx1_"), expected);
    }
  }
}

TEST_F(WhitespaceStageTest, AModeThatSelectsNothingLeavesAnEmptyOutput) {
  // None of these values selects whitespace work; the stage still succeeds and cuts abcx1_ to
  // empty, and "old" is written again each pass so every mode must cut it.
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
  // The fixture's directory holds no abcx0_, so the stage fails and abcx1_ keeps its bytes.
  EXPECT_EQ(runWhitespaceStage(PAGEFILTER_WHITESPACE_COLLAPSE_SPACES), kFailure);
  EXPECT_EQ(test::readFile("abcx1_"), "old");
}

// The stage as a whole, in a working directory, through the real block pass.
class BodyFilterStageTest : public testing::Test {
 protected:
  test::InTempDir cwd;
};

TEST_F(BodyFilterStageTest, FiltersAWholeFile) {
  // Three full blocks plus 17 bytes, so the last block is short, and it ends in a bare "<!--" that
  // no comment end follows; the head holds a comment before <body>.
  const std::string page = fillerPage("<head><!-- kept -->\r\n<body>\r\n", 3 * kBlockSize + 17) + "<!--";
  test::writeFile("abcx1_", page);
  for (const BodyMode mode : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // ASSERT stops here on failure, so a stale abcx2_ from an earlier mode is never compared.
    ASSERT_EQ(runBodyFilterStage(static_cast<std::int32_t>(mode)), kSuccess);
    // The expected bytes come from the reference implementation fed the same page in blocks, so
    // the stage must match it byte for byte in every mode.
    BodyFilter filter(mode, Implementation::Reference);
    // A missing abcx2_ reads as empty, which fails unless the reference output is empty too.
    EXPECT_TRUE(test::sameBytes(test::readFile("abcx2_").value_or(""),
                                test::transformInBlocks(filter, page)));
  }
}

TEST_F(BodyFilterStageTest, AModeThatSelectsNothingLeavesAnEmptyOutput) {
  // 0, 8 and -1 select no body work: the stage succeeds and leaves an empty abcx2_, with "old"
  // rewritten each pass.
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
  // Nothing has written abcx1_ in this directory, so the stage fails and the old abcx2_ stays.
  EXPECT_EQ(runBodyFilterStage(PAGEFILTER_BODY_STRIP_COMMENTS), kFailure);
  EXPECT_EQ(test::readFile("abcx2_"), "old");
}

TEST(WriteStatus, LeavesExactlyTheStatusByteOrSaysItCouldNot) {
  struct StatusCase {
    const char* name;
    std::optional<std::string> before;  // nothing: no file; kDirectoryEntry: a directory
    RunStatus status;
    bool written;
    std::optional<std::string> after;
  };
  const std::string kDirectoryEntry = "<a directory>";
  // written is what writeStatus returns; for a directory it is false and no file bytes are
  // expected afterwards.
  const StatusCase cases[] = {
      {"created when missing", {}, kFailure, true, "1"},
      {"a longer file is cut to the byte", "0111\r\n", kSuccess, true, "0"},
      {"a one-byte file is overwritten", "1", kSuccess, true, "0"},
      {"an empty file takes the byte", "", kFailure, true, "1"},
      {"a directory cannot be written", kDirectoryEntry, kSuccess, false, {}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own working directory, so one case's status file never lies in the next.
    test::InTempDir cwd;
    // An optional compares equal to a string only when it holds that string, so an absent before
    // never takes this branch.
    if (c.before == kDirectoryEntry) {
      fs::create_directory(kStatusFileName);
    } else if (c.before) {
      test::writeFile(kStatusFileName, *c.before);
    }
    // A true result means the file now holds just the one byte, whatever its length before: the
    // rows cut "0111\r\n" to "0".
    EXPECT_EQ(writeStatus(c.status), c.written);
    EXPECT_EQ(test::readFile(kStatusFileName), c.after);
  }
}

// One directory entry: absent, a file with these bytes, or a directory.
using Entry = std::optional<std::string>;
// Marks a slot meant as a directory; lay creates one and expectEntries requires one.
const std::string kDirectory = "<a directory>";

constexpr std::array<const char*, 5> kNames = {"config.ini", "abcx0_", "abcx1_", "abcx2_",
                                               "eflag.ini"};
// One optional per name in kNames, reached by index so that lay and expectEntries can loop over
// the five together.
struct Entries {
  Entry config, page, whitespace, body, status;  // in the order of kNames
  [[nodiscard]] const Entry& operator[](std::size_t i) const {
    const Entry* all[] = {&config, &page, &whitespace, &body, &status};
    return *all[i];
  }
};

// Lays only the slots that hold something, into the directory given rather than the working
// directory.
void lay(const fs::path& dir, const Entries& entries) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (!entries[i]) continue;
    if (*entries[i] == kDirectory) {
      fs::create_directory(dir / kNames[i]);
    } else {
      test::writeFile(dir / kNames[i], *entries[i]);
    }
  }
}

// Fails for any name whose state differs: present where absence is expected, not a directory where
// the marker is, or other bytes.
void expectEntries(const fs::path& dir, const Entries& entries) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    const fs::path path = dir / kNames[i];
    if (!entries[i]) {
      EXPECT_FALSE(fs::exists(path));
    } else if (*entries[i] == kDirectory) {
      EXPECT_TRUE(fs::is_directory(path));
    } else {
      EXPECT_EQ(test::readFile(path), entries[i]);
    }
  }
}

// A page whose head and body both change in modes 2 and 6.
const std::string kPage = "<html>\t<head>  </head>\n<BODY>\r\nText  one\t<!-- c -->\r\nTwo\r\n";
// kPage after whitespace mode 2: the tabs are gone and runs of two spaces are one, with line ends
// untouched.
const std::string kPageMode2 = "<html><head> </head>\n<BODY>\r\nText one<!-- c -->\r\nTwo\r\n";
// Then body mode 6: the comment, the CR LF after it and the final CR LF are gone; everything
// before "one" is as mode 2 left it.
const std::string kPageMode2Then6 = "<html><head> </head>\n<BODY>\r\nText oneTwo";

struct RunCase {
  const char* name;
  Entries before;  // config.ini, abcx0_, abcx1_, abcx2_, eflag.ini
  int exitCode;
  Entries after;
};

TEST(RunSequence, RunsTheStagesTheModesSelectAndReportsTheStatus) {
  // The row with abcx2_ as a directory shows the stages run in order: abcx1_ is written, then the
  // body stage fails, and the exit code is 1.
  const RunCase cases[] = {
      {"both stages run",
       {"2\n6\n", kPage, {}, {}, {}},
       0,
       {"2\n6\n", kPage, kPageMode2, kPageMode2Then6, "0"}},
      {"the whitespace stage fails: the body stage does not run",
       {"0\n5\n", {}, "old1", "old2", {}},
       1,
       {"0\n5\n", {}, "old1", "old2", "1"}},
      {"the whitespace stage succeeds, the body stage fails",
       {"2\n6\n", kPage, {}, kDirectory, {}},
       1,
       {"2\n6\n", kPage, kPageMode2, kDirectory, "1"}},
      {"body stage skipped",
       {"0\n7\n", "a  b", {}, "old2", {}},
       0,
       {"0\n7\n", "a  b", "a b", "old2", "0"}},
      {"whitespace stage skipped: the body stage reads abcx1_ as it lies",
       {"3\n4\n", "old0", "<body>\nx <!-- y -->z\n", {}, {}},
       0,
       {"3\n4\n", "old0", "<body>\nx <!-- y -->z\n", "<body>\nx z\n", "0"}},
      {"whitespace stage skipped, abcx1_ missing",
       {"3\n4\n", "old0", {}, "old2", {}},
       1,
       {"3\n4\n", "old0", {}, "old2", "1"}},
      {"both stages skipped: nothing but eflag.ini is touched",
       {"3\n7\n", "old0", "old1", "old2", {}},
       0,
       {"3\n7\n", "old0", "old1", "old2", "0"}},
      {"modes that select nothing leave empty outputs",
       {"9\n4\n", "a  b", "old1", "old2", {}},
       0,
       {"9\n4\n", "a  b", "", "", "0"}},
      {"no config.ini: failure, and no data file is touched",
       {{}, "a  b", "old1", "old2", "0"},
       1,
       {{}, "a  b", "old1", "old2", "1"}},
      {"no config.ini and no data files: none is created",
       {{}, {}, {}, {}, {}},
       1,
       {{}, {}, {}, {}, "1"}},
      {"a directory named config.ini cannot be read",
       {kDirectory, "a  b", "old1", {}, {}},
       1,
       {kDirectory, "a  b", "old1", {}, "1"}},
      {"a longer eflag.ini is replaced by the one status byte",
       {"3\n7\n", {}, {}, {}, "1111\r\n"},
       0,
       {"3\n7\n", {}, {}, {}, "0"}},
      {"a directory named eflag.ini: the exit code still reports",
       {"0\n4\n", "a", {}, {}, kDirectory},
       0,
       {"0\n4\n", "a", "a", "a", kDirectory}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    lay(dir.path(), c.before);
    const test::ProgramResult result = test::runProgram(dir.path());
    // EXPECT rather than ASSERT, so a wrong exit code still lets the file checks report.
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.printed, "");
    expectEntries(dir.path(), c.after);
  }
}

}  // namespace
}  // namespace pagefilter::program
