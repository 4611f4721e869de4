// Both stages of the rendering-safe profile together against their per-byte
// rules chained: the whitespace stage over the whole page, then the body
// filter over its output. Every mode pair and every implementation, on pages
// of markup cut into blocks at random places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body/safe_body_filter.h"
#include "core/block_output.h"
#include "pipeline/safe_stages.h"
#include "support/block_driver.h"
#include "support/random_pages.h"
#include "whitespace/safe_whitespace_normaliser.h"

namespace pagefilter::detail {
namespace {

std::string chainedRule(WhitespaceMode whitespace, BodyMode body, const std::string& page) {
  SafeWhitespaceNormaliser first(whitespace, Implementation::Reference);
  const std::string between = testing::transformInBlocks(first, page, {}, kMaxOutputPastInput);
  SafeBodyFilter second(body, Implementation::Reference);
  return testing::transformInBlocks(second, between, {}, kMaxOutputPastInput);
}

// Pages where the stages meet every case of their own: a body start at the
// top, late (a long head of markup), or none; lines short enough to be
// joined and long enough to keep their breaks; tab runs between words, CR LF
// pairs, comment openers at chunk edges.
std::string page(unsigned seed) {
  const std::string body = "<html><body class=\"x\">\r\n";
  const std::string markup = testing::markupPage(seed % 3 == 0 ? 60'000 : 4'000, seed);
  switch (seed % 4) {
    case 0: return body + markup;
    case 1: return testing::markupPage(9'000, seed + 1000) + "\n" + body + markup;
    case 2: return markup;
    default: {
      std::string tabs = body;
      for (unsigned line = 0; line < 400; ++line) {
        tabs += (line % 5 == 0 ? "\r\n" : "\n") + std::string(line % 3, '\t') + "word\t\tnext  " +
                std::string(line % 7, ' ') + (line % 11 == 0 ? "<!-- c -->" : "") + "end";
      }
      return tabs + markup;
    }
  }
}

class SafeStagesTest : public testing::ImplementationTest {};

TEST_P(SafeStagesTest, MatchesTheStagesChained) {
  testing::RandomPages cuts(7);
  for (unsigned seed = 0; seed < 24; ++seed) {
    const std::string input = page(seed);
    for (const WhitespaceMode whitespace :
         {WhitespaceMode::CollapseSpaces, WhitespaceMode::DropTabs, WhitespaceMode::CollapseSpacesDropTabs}) {
      for (const BodyMode body : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", modes " << static_cast<int>(whitespace) << "/"
                                          << static_cast<int>(body));
        const std::string expected = chainedRule(whitespace, body, input);
        SafeStages whole(whitespace, body, GetParam());
        ASSERT_TRUE(testing::sameBytes(testing::transformInBlocks(whole, input, {}, kMaxOutputPastInput), expected));
        // Each block's output in an area of exactly its room, so that a
        // sanitizer sees a write past it.
        SafeStages cut(whitespace, body, GetParam());
        ASSERT_TRUE(testing::sameBytes(testing::transformInBlocks(cut, input, cuts.cuts(input.size()),
                                                                  kMaxOutputPastInput, testing::OutputAreas::Exact),
                                       expected));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, SafeStagesTest, ::testing::ValuesIn(kAllImplementations),
                         testing::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
