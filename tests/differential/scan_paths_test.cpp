// The scanning kernels against the per-byte reference: random inputs made
// mostly of the bytes that matter, cut into blocks at random places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "body/body_filter.h"
#include "run/stage_contract.h"
#include "support/block_driver.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter {
namespace {

class RandomPages {
 public:
  explicit RandomPages(unsigned seed) : random_(seed) {}

  // Every other page is dense markup: pieces of the delimiters, line breaks,
  // whitespace and the tag's letters. The others are mostly lines of text
  // and plain tags, so that the scanning paths run long, with breaks and
  // empty lines close together and the odd comment.
  std::string page() {
    static const char* const kMarkup[] = {
        "<", "!", "-", ">", "<!--", "-->", "<!-", "<!", "--", "\r", "\n", "\r\n", " ", "  ",
        "\t", "<body>", "<BODY x>", "<bo", "dy", "B", "o", "\x00", "\xFF", "<<", "a", "bc",
    };
    static const char* const kText[] = {
        "word ", "words and more words ", "<p>", "</p>", "\n", "\n\n", "\r\n", "\r", "\r\n\r\n",
        "  ", "\t", "<body>\n", "<a href=x>", "<!-- c -->", "<\n", "-", "\xFF",
    };
    const bool markup = (pages_++ % 2) == 0;
    std::string bytes;
    const std::size_t pieces = pick(0, markup ? 400 : 1200);
    for (std::size_t i = 0; i < pieces; ++i) {
      if (pick(0, 30) == 0) {
        bytes.append(pick(1, 400), 'x');
      } else if (markup) {
        const char* piece = kMarkup[pick(0, std::size(kMarkup) - 1)];
        bytes.append(piece, piece[0] == '\0' ? 1 : std::char_traits<char>::length(piece));
      } else {
        bytes += kText[pick(0, std::size(kText) - 1)];
      }
    }
    return bytes;
  }

  // Cut points: some random, some a chunk's width or so apart.
  std::vector<std::size_t> cuts(std::size_t size) {
    std::vector<std::size_t> at;
    const std::size_t count = pick(0, 12);
    for (std::size_t i = 0; i < count && size > 0; ++i) at.push_back(pick(1, size));
    if (pick(0, 1) == 0) {
      for (std::size_t step = pick(1, 40), p = step; p < size; p += step) at.push_back(p);
    }
    std::sort(at.begin(), at.end());
    return at;
  }

 private:
  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  std::mt19937_64 random_;
  std::size_t pages_ = 0;
};

// Rounds per test: fewer under an emulator, where every instruction costs
// many (PAGEFILTER_DIFFERENTIAL_ROUNDS).
int rounds() {
  const char* value = std::getenv("PAGEFILTER_DIFFERENTIAL_ROUNDS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 3000;
}

// Each implementation against the per-byte rule in one piece. The kernels
// get one set of cuts; the reference itself is checked with another.
using Differential = testing::ImplementationTest;

TEST_P(Differential, BodyFilterAgreesWithTheRuleOnRandomPages) {
  RandomPages random(20261213);
  for (int round = 0, count = rounds(); round < count; ++round) {
    const std::string page = random.page();
    const auto fastCuts = random.cuts(page.size());
    const auto referenceCuts = random.cuts(page.size());
    const auto& cuts = GetParam() == Implementation::Reference ? referenceCuts : fastCuts;
    for (const std::int32_t mode : {StripComments, JoinLines, StripCommentsJoinLines}) {
      BodyFilter whole(mode, Implementation::Reference);
      const std::string expected = testing::transformInBlocks(whole, page);
      BodyFilter split(mode, GetParam());
      ASSERT_TRUE(testing::sameBytes(testing::transformInBlocks(split, page, cuts), expected))
          << "mode " << mode << ", round " << round;
    }
  }
}

TEST_P(Differential, WhitespaceAgreesWithTheRuleOnRandomPages) {
  RandomPages random(7);
  for (int round = 0, count = rounds(); round < count; ++round) {
    const std::string page = random.page();
    const auto cuts = random.cuts(page.size());
    for (const std::int32_t mode : {CollapseSpaces, DropTabs, CollapseSpacesDropTabs}) {
      WhitespaceNormaliser whole(mode, Implementation::Reference);
      const std::string expected = testing::transformInBlocks(whole, page);
      WhitespaceNormaliser split(mode, GetParam());
      ASSERT_TRUE(testing::sameBytes(testing::transformInBlocks(split, page, cuts), expected))
          << "mode " << mode << ", round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, Differential, ::testing::ValuesIn(kAllImplementations),
                         testing::implementationTestName);

}  // namespace
}  // namespace pagefilter
