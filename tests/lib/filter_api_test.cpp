// The C++ interface's own rules: checked modes, the life cycle of a filter,
// and what each call does to the caller's data.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pagefilter/pagefilter.hpp"

namespace pagefilter {
namespace {

// A body that ends in a held opener: finish() must give it back.
constexpr std::string_view kPage = "<head>\n<body>\n a  b\t<!-- c -->d\n<!-";
// Modes 2 and 6: spaces collapsed, tab dropped, comment stripped, the short
// line joined to the next.
constexpr std::string_view kFiltered26 = "<head>\n<body>\n a bd<!-";

// Every mode of the table has its number, its names on a command line, and
// its C constant; the range check takes exactly the table's numbers.
TEST(FilterModes, TheTableNamesEveryModeOnce) {
  EXPECT_EQ(modeNumberOf(kWhitespaceModeNames, "both"), PAGEFILTER_WHITESPACE_BOTH);
  EXPECT_EQ(modeNumberOf(kBodyModeNames, "both"), PAGEFILTER_BODY_BOTH);
  EXPECT_EQ(modeNumberOf(kWhitespaceModeNames, "1"), 1);
  EXPECT_EQ(modeNumberOf(kBodyModeNames, "strip-comments"), static_cast<int>(BodyMode::StripComments));
  EXPECT_EQ(modeNumberOf(kBodyModeNames, "1"), std::nullopt);  // a whitespace mode's number
  EXPECT_EQ(modeNumberOf(kWhitespaceModeNames, "Both"), std::nullopt);
  for (int number = -2; number <= 9; ++number) {
    EXPECT_EQ(whitespaceModeOf(number).has_value(), number >= 0 && number <= 3) << number;
    EXPECT_EQ(bodyModeOf(number).has_value(), number >= 4 && number <= 7) << number;
  }
  EXPECT_EQ(whitespaceModeOf(PAGEFILTER_WHITESPACE_NONE), WhitespaceMode::Skip);
  EXPECT_EQ(bodyModeOf(PAGEFILTER_BODY_JOIN_LINES), BodyMode::JoinLines);
}

TEST(FilterModes, FromNumbersChecksEachValue) {
  EXPECT_EQ(Modes::fromNumbers(2, 6), Modes{});
  EXPECT_EQ(Modes::fromNumbers(3, 7), (Modes{WhitespaceMode::Skip, BodyMode::Skip}));
  EXPECT_EQ(Modes::fromNumbers(0, 4), (Modes{WhitespaceMode::CollapseSpaces, BodyMode::StripComments}));
  const struct {
    int whitespace, body;
    const char* named;
  } bad[] = {{-1, 4, "-1"}, {4, 4, "4"}, {0, 3, "3"}, {0, 8, "8"}, {7, 2, "7"}};
  for (const auto& c : bad) {
    try {
      (void)Modes::fromNumbers(c.whitespace, c.body);
      ADD_FAILURE() << c.whitespace << "/" << c.body << " accepted";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.named), std::string::npos) << what;
      EXPECT_TRUE(what.find("0-3") != std::string::npos || what.find("4-7") != std::string::npos) << what;
    }
  }
  EXPECT_THROW(Filter(Modes{static_cast<WhitespaceMode>(9), BodyMode::Skip}), std::invalid_argument);
  EXPECT_THROW((void)filter("x", Modes{WhitespaceMode::Skip, static_cast<BodyMode>(0)}),
               std::invalid_argument);
}

TEST(FilterLifeCycle, FinishFlushesThenRefusesUntilReset) {
  Filter f;
  std::string out;
  f.write(kPage, out);
  f.finish(out);
  EXPECT_EQ(out, kFiltered26);  // with the "<!-" that could have opened a comment

  EXPECT_THROW(f.write("more", out), std::logic_error);
  EXPECT_THROW(f.finish(out), std::logic_error);
  EXPECT_THROW(f.write("more", [](std::string_view) {}), std::logic_error);
  EXPECT_EQ(out, kFiltered26);

  // After reset the filter is new again: the head is copied anew, with no
  // state left from the first page.
  f.reset();
  std::string again;
  f.write(kPage, again);
  f.finish(again);
  EXPECT_EQ(again, kFiltered26);
  EXPECT_EQ(f.modes(), Modes{});
}

TEST(FilterLifeCycle, ResetMidPageStartsANewPage) {
  Filter f(Modes{WhitespaceMode::Skip, BodyMode::StripComments});
  std::string out;
  f.write("<body>\nx<!-- open", out);
  f.reset();
  std::string second;
  f.write("y -->z", second);
  f.finish(second);
  EXPECT_EQ(second, "y -->z");  // no body start, no comment open: copied as it is
  EXPECT_TRUE(std::string_view("<body>\nx").starts_with(out)) << out;
}

TEST(FilterLifeCycle, ASinkThatThrowsLeavesTheFilterToBeReset) {
  Filter f(Modes{WhitespaceMode::DropTabs, BodyMode::Skip});
  auto full = [](std::string_view) { throw std::runtime_error("full"); };
  // A short chunk may be held for later; the sink is called by finish at
  // the latest.
  try {
    f.write("a\tb", full);
    f.finish(full);
    ADD_FAILURE() << "the sink was never called";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "full");
  }
  std::string out;
  EXPECT_THROW(f.write("c", out), std::logic_error);
  f.reset();
  f.write("c\td", out);
  f.finish(out);
  EXPECT_EQ(out, "cd");
}

TEST(FilterLifeCycle, FlushHandsOverWhatSmallChunksLeftWaiting) {
  Filter f;
  std::string out;
  f.write(kPage.substr(0, 10), out);
  f.write(kPage.substr(10), out);
  EXPECT_EQ(out, "");  // small chunks wait for more
  f.flush(out);
  // All but the "<!-" at the end, which only later input could settle.
  EXPECT_EQ(out, kFiltered26.substr(0, kFiltered26.size() - 3));
  std::vector<std::string> pieces;
  f.flush([&pieces](std::string_view piece) { pieces.emplace_back(piece); });
  EXPECT_TRUE(pieces.empty());
  // The page goes on after a flush as if there had been none.
  f.write("-x", out);
  f.finish(out);
  EXPECT_EQ(out, kFiltered26.substr(0, kFiltered26.size() - 3));  // "<!--x": an open comment, removed
  EXPECT_THROW(f.flush(out), std::logic_error);
}

TEST(FilterLifeCycle, AMovedFromFilterRefusesEveryCallButAssignment) {
  Filter first;
  Filter second(std::move(first));
  std::string out;
  EXPECT_THROW(first.write("x", out), std::logic_error);  // NOLINT(bugprone-use-after-move)
  EXPECT_THROW(first.flush(out), std::logic_error);
  EXPECT_THROW(first.finish(out), std::logic_error);
  EXPECT_THROW(first.reset(), std::logic_error);
  EXPECT_THROW((void)first.modes(), std::logic_error);
  first = Filter(Modes{WhitespaceMode::DropTabs, BodyMode::Skip});
  first.write("a\tb", out);
  first.finish(out);
  EXPECT_EQ(out, "ab");
}

TEST(FilterLifeCycle, MovedFilterKeepsItsState) {
  Filter first(Modes{WhitespaceMode::CollapseSpaces, BodyMode::Skip});
  std::string out;
  first.write("a  ", out);
  Filter second(std::move(first));
  second.write("  b", out);  // the space run goes on across the move
  Filter third;
  third = std::move(second);
  third.finish(out);
  EXPECT_EQ(out, "a b");
  EXPECT_EQ(third.modes().whitespace, WhitespaceMode::CollapseSpaces);
}

TEST(FilterOutput, SinkGetsEveryByteAndStringFormAppends) {
  std::vector<std::string> pieces;
  Filter f;
  auto sink = [&pieces](std::string_view piece) { pieces.emplace_back(piece); };
  f.write(kPage.substr(0, 10), sink);
  f.write({}, sink);
  f.write(kPage.substr(10), sink);
  f.finish(sink);
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, kFiltered26);

  std::string out = "before:";
  Filter g;
  g.write(kPage, out);
  g.finish(out);
  EXPECT_EQ(out, "before:" + std::string(kFiltered26));
}

TEST(FilterOutput, SkippedStagesPassTheInputUnchanged) {
  const std::string page = std::string(kPage) + std::string("\0\xff", 2);
  EXPECT_EQ(filter(page, Modes{WhitespaceMode::Skip, BodyMode::Skip}), page);
  std::string out;
  Filter f(Modes{WhitespaceMode::Skip, BodyMode::Skip});
  f.write(page, out);
  f.finish(out);
  EXPECT_EQ(out, page);
}

TEST(FilterOutput, OneCallOnEmptyAndShortPages) {
  EXPECT_EQ(filter(""), "");
  EXPECT_EQ(filter("<"), "<");
  EXPECT_EQ(filter(kPage), kFiltered26);
  EXPECT_EQ(filter(" \t \t", Modes{WhitespaceMode::CollapseSpacesDropTabs, BodyMode::Skip}), "  ");
}

// The running library, the headers and the project agree on the version, and
// its number is made of the string's parts.
TEST(FilterVersion, IsTheProjectsVersion) {
  EXPECT_STREQ(version(), PAGEFILTER_PROJECT_VERSION);
  EXPECT_STREQ(PAGEFILTER_VERSION_STRING, PAGEFILTER_PROJECT_VERSION);
  EXPECT_EQ(versionNumber(), static_cast<unsigned>(PAGEFILTER_VERSION_NUMBER));
  const std::string parts = std::to_string(PAGEFILTER_VERSION_MAJOR) + "." + std::to_string(PAGEFILTER_VERSION_MINOR) +
                            "." + std::to_string(PAGEFILTER_VERSION_PATCH);
  EXPECT_EQ(parts, PAGEFILTER_PROJECT_VERSION);
  EXPECT_EQ(versionNumber(), static_cast<unsigned>(PAGEFILTER_VERSION_MAJOR * 10000 +
                                                   PAGEFILTER_VERSION_MINOR * 100 + PAGEFILTER_VERSION_PATCH));
}

}  // namespace
}  // namespace pagefilter
