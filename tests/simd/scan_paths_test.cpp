// The scanning kernels against the per-byte reference: random inputs made
// mostly of the bytes that matter, cut into blocks at random places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "body/body_filter.h"
#include "simd/implementation.h"
#include "simd/markup_kernels.h"
#include "support/block_driver.h"
#include "support/random_pages.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::detail {
namespace {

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
  testing::RandomPages random(20261213);
  for (int round = 0, count = rounds(); round < count; ++round) {
    const std::string page = random.page();
    const auto fastCuts = random.cuts(page.size());
    const auto referenceCuts = random.cuts(page.size());
    const auto& cuts = GetParam() == Implementation::Reference ? referenceCuts : fastCuts;
    for (const BodyMode mode : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
      BodyFilter whole(mode, Implementation::Reference);
      const std::string expected = testing::transformInBlocks(whole, page);
      BodyFilter split(mode, GetParam());
      ASSERT_TRUE(testing::sameBytes(testing::transformInBlocks(split, page, cuts), expected))
          << "mode " << static_cast<int>(mode) << ", round " << round;
    }
  }
}

TEST_P(Differential, WhitespaceAgreesWithTheRuleOnRandomPages) {
  testing::RandomPages random(7);
  for (int round = 0, count = rounds(); round < count; ++round) {
    const std::string page = random.page();
    const auto cuts = random.cuts(page.size());
    for (const WhitespaceMode mode : {WhitespaceMode::CollapseSpaces, WhitespaceMode::DropTabs, WhitespaceMode::CollapseSpacesDropTabs}) {
      WhitespaceNormaliser whole(mode, Implementation::Reference);
      const std::string expected = testing::transformInBlocks(whole, page);
      WhitespaceNormaliser split(mode, GetParam());
      ASSERT_TRUE(testing::sameBytes(testing::transformInBlocks(split, page, cuts), expected))
          << "mode " << static_cast<int>(mode) << ", round " << round;
    }
  }
}

// An implementation this processor runs has all three of its tables: a
// missing one would not give wrong bytes (the stages fall back to a slower
// path), so the tests of bytes would not see it.
TEST_P(Differential, HasEveryKernelTable) {
  EXPECT_NE(kernelTable(GetParam()), nullptr);
  EXPECT_NE(fusedKernelTable(GetParam()), nullptr);
  if (GetParam() != Implementation::Reference) {
    EXPECT_NE(markupKernelTable(GetParam()), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, Differential, ::testing::ValuesIn(kAllImplementations),
                         testing::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
