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

TEST(FilterVersion, IsThePackageVersion) { EXPECT_STREQ(version(), "1.0.0"); }

}  // namespace
}  // namespace pagefilter
