// The program as its callers see it: files in a working directory, the
// status byte and the exit code, and nothing printed.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "support/files.h"
#include "support/program.h"

namespace pagefilter::program {
namespace {

namespace fs = std::filesystem;

// One directory entry: absent, a file with these bytes, or a directory.
using Entry = std::optional<std::string>;
// An Entry holding exactly this marker is laid and checked as a directory, not as a file with
// these bytes, so no case can ask for a file with this text.
const std::string kDirectory = "<a directory>";

// lay and expectEntries pair each name with the Entries slot of the same index, so this order must
// stay that of the members listed in operator[].
constexpr std::array<const char*, 5> kNames = {"config.ini", "abcx0_", "abcx1_", "abcx2_",
                                               "eflag.ini"};
struct Entries {
  Entry config, page, whitespace, body, status;  // in the order of kNames
  // Builds the five addresses on each call and returns one; an index past 4 reads outside the
  // array, and both loops below stop at kNames.size().
  [[nodiscard]] const Entry& operator[](std::size_t i) const {
    const Entry* all[] = {&config, &page, &whitespace, &body, &status};
    return *all[i];
  }
};

// Absent slots are skipped, so the directory keeps nothing of that name; a marker becomes an empty
// directory, anything else a file with exactly those bytes.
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

// Every slot is checked, absent ones too: an absent slot requires that no entry of that name
// exists, which catches a stage that created an output it should not have.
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
// Mode 2 as these bytes show it: the tabs go and each run of two spaces becomes one, in the head
// and the body alike, while every CR LF stays.
const std::string kPageMode2 = "<html><head> </head>\n<BODY>\r\nText one<!-- c -->\r\nTwo\r\n";
// Then mode 6 on that: the comment and the CR LF pairs after "one" go, while the head and the CR
// LF right after <BODY> stay.
const std::string kPageMode2Then6 = "<html><head> </head>\n<BODY>\r\nText oneTwo";

struct RunCase {
  const char* name;
  Entries before;  // config.ini, abcx0_, abcx1_, abcx2_, eflag.ini
  int exitCode;
  Entries after;
};

TEST(RunSequence, RunsTheStagesTheModesSelectAndReportsTheStatus) {
  // The first line of config.ini picks the whitespace mode and the second the body mode. In these
  // rows 3 skips the whitespace stage and 7 the body stage, and 9 runs the whitespace stage to an
  // empty abcx1_, which body mode 4 then turns into an empty abcx2_.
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
    // A new directory for each case, so no file from an earlier case is seen.
    test::TempDir dir;
    lay(dir.path(), c.before);
    const test::ProgramResult result = test::runProgram(dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Every outcome must show in the files and the exit code alone.
    EXPECT_EQ(result.printed, "");
    expectEntries(dir.path(), c.after);
  }
}

}  // namespace
}  // namespace pagefilter::program
