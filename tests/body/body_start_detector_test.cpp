/*
 * Checks where the body filter takes the body to begin: after the line break that ends the line
 * holding the first plain "<body" tag, matched in any case and closed by a '>' that may sit on a
 * later line. Each case runs in StripCommentsJoinLines mode through filterPage, which also checks
 * that splitting the page before every byte gives the same result. A page with no body start must
 * come out byte for byte in every mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "filter_runs.h"

namespace pagefilter::detail {
namespace {

using test::filterPage;

// In mode 6 this body becomes "xyz"; left in the head it stays as it is.
const std::string kBody = "x<!--c-->y\r\nz";

// One input page and the exact output expected from it.
struct Case {
  const char* name;
  std::string page;
  std::string out;
};

using BodyStartDetectorTest = test::ImplementationTest;

TEST_P(BodyStartDetectorTest, StartsTheBodyAfterTheLineOfTheFirstBodyTag) {
  // For example, in "<body>\r\r\n" the first CR ends the tag's line, so the CR LF after it is
  // already body and gets joined away, which leaves "<body>\rxyz".
  const Case cases[] = {
      {"upper case, CR LF", "<HTML>\r\n<BODY>\r\n" + kBody, "<HTML>\r\n<BODY>\r\nxyz"},
      {"lower case, LF", "<body>\n" + kBody, "<body>\nxyz"},
      {"mixed case, lone CR", "<bOdY>\r" + kBody, "<bOdY>\rxyz"},
      {"attributes", "<body class=\"a\">\n" + kBody, "<body class=\"a\">\nxyz"},
      {"'>' on the next line", "<BODY\nclass=a>\r\n" + kBody, "<BODY\nclass=a>\r\nxyz"},
      {"BODYX", "<BODYX>\n" + kBody, "<BODYX>\nxyz"},
      {"text and a comment after the tag stay", "<body> t <!--c-->\n" + kBody,
       "<body> t <!--c-->\nxyz"},
      {"CR CR LF: the CR LF is the body's first break", "<body>\r\r\n" + kBody, "<body>\rxyz"},
      {"LF CR: the CR is the body's first break", "<body>\n\r" + kBody, "<body>\nxyz"},
      {"a second tag is body text", "<body>\n<body>\n" + kBody, "<body>\n<body>xyz"},
      {"'<' right before the tag hides it", "<<BODY>\n" + kBody, "<<BODY>\n" + kBody},
      {"a later plain tag still counts", "<<BODY>\na\n<body>\n" + kBody,
       "<<BODY>\na\n<body>\nxyz"},
      {"'<BO' right before the tag hides it", "<BO<BODY>\n" + kBody, "<BO<BODY>\n" + kBody},
      {"high bytes never match", "<B\xCF" "DY>\n" + kBody, "<B\xCF" "DY>\n" + kBody},
      {"no tag at all", kBody, kBody},
      {"no '>' after the tag", "<body\n" + kBody, "<body\n" + kBody},
      {"no line break after the tag", "<body>" + kBody.substr(0, 10), "<body>" + kBody.substr(0, 10)},
      {"a CR at the end of the input", "<body>\r", "<body>\r"},
      {"a tag inside a head comment still counts", "<!--x\r\n<BODY>\r\n-->r<!--c-->s",
       "<!--x\r\n<BODY>\r\n-->rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filterPage(BodyMode::StripCommentsJoinLines, GetParam(), c.page), c.out);
  }
}

TEST_P(BodyStartDetectorTest, WithoutABodyStartEveryModeCopiesTheInput) {
  // "<bod>" is no body tag, so the comments and breaks here must all survive in every mode.
  const std::string page = "<html><!-- a -->\r\n<bod>\r\n<!--\n  b\r\n";
  for (const BodyMode mode : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(filterPage(mode, GetParam(), page), page);
  }
}

// Runs each test once for every implementation in kAllImplementations.
INSTANTIATE_TEST_SUITE_P(Implementations, BodyStartDetectorTest,
                         testing::ValuesIn(kAllImplementations), test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
