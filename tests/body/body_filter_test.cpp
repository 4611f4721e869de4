#include "body/body_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_runs.h"

namespace pagefilter::detail {
namespace {

// Plain text with tags and CR LF lines, so that every filter has work.
std::string fillerPage(const std::string& head, std::size_t size) {
  std::string page = head;
  for (std::size_t i = 0; page.size() < size; ++i) {
    page += (i % 5 == 0) ? "a line of text long enough to matter, with <b>tags</b>\r\n" : "ab <p>cd</p>\r\n";
  }
  page.resize(size);
  return page;
}

struct BoundaryCase {
  const char* name;
  bool headOnly;       // no body start before the snippets: they hold the tag
  std::string first;   // placed across the boundary at kBlockSize
  std::size_t firstPivot;  // index of the snippet byte that opens the block
  std::string second;  // placed across the boundary at 2 * kBlockSize
  std::size_t secondPivot;
};

// The interesting bytes across the boundaries at kBlockSize and 2 * kBlockSize,
// shifted a few bytes either way, must give what the same page gives when
// those places lie inside a block.
using BodyFilterBlocks = test::ImplementationTest;

TEST_P(BodyFilterBlocks, BoundariesChangeNothing) {
  // Breaks after a long line go through, so that a split break kept and one
  // dropped are both crossed.
  const std::string longLine(310, 'x');
  const BoundaryCase cases[] = {
      {"tag line ended by a split CR LF", true, "<body>\r\n", 7, "\r\n", 1},
      {"tag line ended by CR, then CR LF", true, "<body>\r\r\n", 7, "\r\n", 1},
      {"CR LF in the body", false, longLine + "\r\ny", 311, "x\r\ny", 2},
      {"lone CR in the body", false, longLine + "\ry", 311, "x\r<y", 2},
      {"comment opener and closer", false, "<!--c", 2, "c-->d", 2},
      {"failed openers", false, "<!-x", 3, "<!x<y", 2},
      {"CR, then a held '<', then LF", false, longLine + "\r<\ny", 311, "x\r<\ny", 2},
      // A CR ends one block, a comment fills the next, and the block after
      // it opens with an LF: that LF is a break of its own.
      {"CR before a comment that spans a block", false, longLine + "\r<!--", 311, "-->\nz", 3},
  };
  const std::vector<std::size_t> insideBlocks = {kBlockSize / 2, kBlockSize * 3 / 2};
  for (const BoundaryCase& c : cases) {
    const std::string base = fillerPage(c.headOnly ? "<html>\n" : "<html>\n<body>\n", 2 * kBlockSize + 100);
    for (int shift = -3; shift <= 3; ++shift) {
      std::string page = base;
      page.replace(kBlockSize + static_cast<std::size_t>(shift) - c.firstPivot, c.first.size(), c.first);
      page.replace(2 * kBlockSize + static_cast<std::size_t>(shift) - c.secondPivot, c.second.size(),
                   c.second);
      for (const BodyMode mode : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
        SCOPED_TRACE(testing::Message() << c.name << ", shift " << shift << ", mode " << static_cast<int>(mode));
        BodyFilter atBoundaries(mode, GetParam());
        BodyFilter inside(mode, GetParam());
        EXPECT_TRUE(test::sameBytes(test::transformInBlocks(atBoundaries, page),
                                       test::transformInBlocks(inside, page, insideBlocks)));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, BodyFilterBlocks, testing::ValuesIn(kAllImplementations),
                         test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
