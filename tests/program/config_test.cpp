/*
 * Checks that parseConfig, given only the first kConfigBytesRead bytes, gives the same two modes
 * as std::istream::getline into a three-byte buffer followed by atoi. Each table row is checked
 * against both, so the table also pins down the stream rule. Each line gives at most two
 * characters, and a line longer than that fails every later read; for example "123\n4\n" gives 12
 * and 0. readConfig then reads a real file and gives nothing when the file cannot be read.
 */
#include "program/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "support/files.h"

namespace pagefilter::program {
namespace {

struct ConfigCase {
  const char* name;
  std::string bytes;
  std::int32_t whitespaceMode;
  std::int32_t bodyMode;
};

// What std::istream::getline with a three-byte buffer, then atoi, makes of
// the same bytes: the rule the reader keeps.
ConfigModes byStreamRule(const std::string& bytes) {
  std::istringstream config(bytes);
  ConfigModes modes;
  for (std::int32_t* mode : {&modes.whitespaceMode, &modes.bodyMode}) {
    // Zeroed so that atoi sees an empty string, and gives 0, whenever getline stores nothing.
    char line[3] = {};
    // With a count of 3, getline stores at most two characters. A longer line sets failbit, so the
    // second mode then reads as 0; this is why "12\r\n" fails, since the CR is its third
    // character.
    config.getline(line, 3);
    *mode = std::atoi(line);
  }
  return modes;
}

TEST(ReadConfig, ConvertsTheFirstTwoBytesOfTwoLines) {
  const ConfigCase cases[] = {
      {"two lines", "2\n6\n", 2, 6},
      {"CR LF line ends", "2\r\n6\r\n", 2, 6},
      {"no LF at the end", "2\n6", 2, 6},
      {"a third line is ignored", "2\n6\n9\n", 2, 6},
      {"one line", "2\n", 2, 0},
      {"one byte", "2", 2, 0},
      {"empty", "", 0, 0},
      {"empty first line", "\n5\n", 0, 5},
      {"two digits", "12\n4\n", 12, 4},
      {"a long first line fails the second read", "123\n4\n", 12, 0},
      {"two digits with CR LF fail the second read", "12\r\n4\r\n", 12, 0},
      {"leading space", " 5\n6\n", 5, 6},
      {"two leading spaces leave no digit", "  5\n6\n", 0, 0},
      {"minus", "-1\n6\n", -1, 6},
      {"plus", "+3\n6\n", 3, 6},
      {"not a number", "x\n6\n", 0, 6},
      {"digit then letter", "1x\n6\n", 1, 6},
      {"lowest value", "-9\n99\n", -9, 99},
      {"NUL bytes", std::string("\0\0\n7\n", 5), 0, 7},
      {"two-byte lines without a last LF", "12\n45", 12, 45},
      {"a long second line", "1\n456\n", 1, 45},
      {"the sixth byte ends the second line", "12\n456", 12, 45},
      {"an LF alone", "\n", 0, 0},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The parser sees no bytes past the read limit, so the table's longer inputs cannot change its
    // result.
    const ConfigModes modes = parseConfig(c.bytes.substr(0, kConfigBytesRead));
    EXPECT_EQ(modes.whitespaceMode, c.whitespaceMode);
    EXPECT_EQ(modes.bodyMode, c.bodyMode);
    const ConfigModes reference = byStreamRule(c.bytes);
    EXPECT_EQ(reference.whitespaceMode, c.whitespaceMode);
    EXPECT_EQ(reference.bodyMode, c.bodyMode);
  }
}

TEST(ReadConfig, ReadsConfigIniInTheWorkingDirectory) {
  test::InTempDir cwd;
  // Long enough that a reader that kept more than the lines' bytes would
  // read the third line.
  test::writeFile("config.ini", "1\r\n5\r\n" + std::string(10000, '9'));
  // The 10000 trailing bytes would make a third line, but they do not affect the two modes.
  const std::optional<ConfigModes> modes = readConfig("config.ini");
  ASSERT_TRUE(modes.has_value());
  EXPECT_EQ(modes->whitespaceMode, 1);
  EXPECT_EQ(modes->bodyMode, 5);
}

TEST(ReadConfig, GivesNothingWhenConfigIniCannotBeRead) {
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory named config.ini" : "no config.ini");
    test::InTempDir cwd;
    if (directory) std::filesystem::create_directory("config.ini");
    // A directory named config.ini gives nothing, just as a missing file does.
    EXPECT_FALSE(readConfig("config.ini").has_value());
  }
}

}  // namespace
}  // namespace pagefilter::program
