#include <gtest/gtest.h>

#include <string>

#include "filter_runs.h"

namespace pagefilter::detail {
namespace {

using test::filterBody;

struct Case {
  std::string body;
  std::string out;
};

using CommentStripperTest = test::ImplementationTest;

TEST_P(CommentStripperTest, RemovesCommentsAndGivesBackFailedOpeners) {
  const Case cases[] = {
      {"a<!--b-->c", "ac"},
      {"a<!-->b-->c", "ac"},
      {"a<!--->b-->c", "ac"},
      {"a<!---->b", "ab"},
      {"a<!--b--->c", "ac"},
      {"a<!--b-- >c", "a"},
      {"a<!--b-- >c-->b", "ab"},
      {"a<!--\r\n-->b", "ab"},
      {"a<!- b", "a<!- b"},
      {"a<!b", "a<!b"},
      {"a<b", "a<b"},
      {"<<!--b-->", "<<!--b-->"},
      {"<!<!--b-->c", "<!<!--b-->c"},
      {"<!-<!--b-->c", "<!-<!--b-->c"},
      {"<!--<!--a-->b-->c", "b-->c"},
      {"a\xBC!--b-->", "a\xBC!--b-->"},
      // At the end of the input a partial opener is text and is kept; an
      // unclosed comment still removes the rest.
      {"a<", "a<"},
      {"a<!", "a<!"},
      {"a<!-", "a<!-"},
      {"a<!--b", "a"},
      {"a<!--b-", "a"},
      {"a<!--b--", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(filterBody(BodyMode::StripComments, GetParam(), c.body), c.out);
  }
}

TEST_P(CommentStripperTest, GivesBackAHeldOpenerAtTheStartOfAFullBlock) {
  // "<!-" ends the first block; the next full block passes whole, so its
  // output is kBlockSize + 3 bytes and nothing is lost.
  const std::string head = "<body>\n";
  std::string page = head + std::string(kBlockSize - head.size() - 3, 'a') + "<!-";
  page += std::string(kBlockSize, 'b');
  BodyFilter filter(BodyMode::StripComments, GetParam());
  EXPECT_EQ(test::transformInBlocks(filter, page), page);
}

INSTANTIATE_TEST_SUITE_P(Implementations, CommentStripperTest,
                         testing::ValuesIn(kAllImplementations), test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
