/*
 * Tests the JoinLines rule. A line break in the body survives only when more than 300 bytes have
 * gone out since the last kept break, and the empty lines right after a kept break vanish. Each
 * case goes after a one-line head through filterBody, whole and split before every byte, under
 * every implementation. With comment stripping as well, only the bytes that the stripper lets
 * through count toward the 300.
 */
#include <gtest/gtest.h>

#include <string>

#include "filter_runs.h"

namespace pagefilter::detail {
namespace {

using test::filterBody;

// A run of `count` copies of one letter, used to build lines of a given length.
std::string text(std::size_t count, char letter = 'x') { return std::string(count, letter); }

struct Case {
  const char* name;
  std::string body;
  std::string out;
};

using LineJoinerTest = test::ImplementationTest;

TEST_P(LineJoinerTest, KeepsABreakOnlyAfterMoreThan300Bytes) {
  const Case cases[] = {
      {"300 bytes: dropped", text(300) + "\r\ny", text(300) + "y"},
      {"301 bytes: kept", text(301) + "\r\ny", text(301) + "\r\ny"},
      {"two short lines back to back", "one\r\ntwo\r\n", "onetwo"},
      {"no break at all", text(700), text(700)},
      {"a long line is not split", text(1000) + "\r\nab\r\ncd", text(1000) + "\r\nabcd"},
      {"lone LF kept as LF", text(301) + "\ny", text(301) + "\ny"},
      {"lone CR kept as CR", text(301) + "\ry", text(301) + "\ry"},
      {"LF CR LF: the LF, then an empty line", text(301) + "\n\r\ny", text(301) + "\ny"},
      {"CR CR LF: the lone CR, then an empty line", text(301) + "\r\r\ny", text(301) + "\ry"},
      {"CR LF LF: the pair, then an empty line", text(301) + "\r\n\ny", text(301) + "\r\ny"},
      {"empty lines after a kept break vanish", text(301) + "\r\n\r\n\r\n\r\ny",
       text(301) + "\r\ny"},
      {"an empty first body line is dropped", "\r\nab", "ab"},
      {"a CR at the end above the threshold", text(301) + "\r", text(301) + "\r"},
      {"a CR at the end below the threshold", text(300) + "\r", text(300)},
      {"tabs, NUL and high bytes count", std::string(299, '\t') + std::string("\0\xFF\n", 3) + "y",
       std::string(299, '\t') + std::string("\0\xFF\n", 3) + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filterBody(BodyMode::JoinLines, GetParam(), c.body), c.out);
  }
}

TEST_P(LineJoinerTest, GroupsLinesOfTwoLetters151ToALine) {
  std::string body;
  for (int i = 0; i < 400; ++i) body += "ab\r\n";
  std::string group;
  for (int i = 0; i < 151; ++i) group += "ab";
  std::string last;
  for (int i = 0; i < 400 - 2 * 151; ++i) last += "ab";
  // Each "ab" adds 2 bytes, so after 151 lines the count is 302 and the break is kept, while 150
  // lines give only 300. 400 lines therefore make two groups of 151 and a last line of 98 "ab".
  EXPECT_EQ(filterBody(BodyMode::JoinLines, GetParam(), body), group + "\r\n" + group + "\r\n" + last);
}

TEST_P(LineJoinerTest, CountsOnlyWhatTheStripperLetsThrough) {
  // A tag of four bytes counts 4 in mode 5 but 3 in mode 6: its '<' is held
  // and given back by the stripper, which writes it past the joiner.
  const std::string line = text(297) + "<ab>";
  // In JoinLines alone all 301 bytes count, so the break is kept.
  EXPECT_EQ(filterBody(BodyMode::JoinLines, GetParam(), line + "\r\nz"), line + "\r\nz");
  // Here only 300 bytes count, since the held '<' is not counted, so the break is dropped.
  EXPECT_EQ(filterBody(BodyMode::StripCommentsJoinLines, GetParam(), line + "\r\nz"), line + "z");

  // In the second case 200 + 101 = 301 counted bytes keep the break, and the 500-byte comment adds
  // nothing to the count.
  const Case cases[] = {
      {"a comment and its breaks vanish; the pieces count as one run",
       "one<!--\r\nx\r\n-->two\r\nthree", "onetwothree"},
      {"a comment does not reset the count", text(200) + "<!--" + text(500, 'c') + "-->" +
                                                 text(101) + "\r\nz",
       text(301) + "\r\nz"},
      {"a partial opener at the end is kept, uncounted", text(301) + "\r\na<!-", text(301) + "\r\na<!-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filterBody(BodyMode::StripCommentsJoinLines, GetParam(), c.body), c.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, LineJoinerTest,
                         testing::ValuesIn(kAllImplementations), test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
