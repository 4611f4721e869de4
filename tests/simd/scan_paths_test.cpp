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
using Differential = test::ImplementationTest;

TEST_P(Differential, BodyFilterAgreesWithTheRuleOnRandomPages) {
  test::RandomPages random(20261213);
  for (int round = 0, count = rounds(); round < count; ++round) {
    const std::string page = random.page();
    const auto fastCuts = random.cuts(page.size());
    const auto referenceCuts = random.cuts(page.size());
    const auto& cuts = GetParam() == Implementation::Reference ? referenceCuts : fastCuts;
    for (const BodyMode mode : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
      BodyFilter whole(mode, Implementation::Reference);
      const std::string expected = test::transformInBlocks(whole, page);
      BodyFilter split(mode, GetParam());
      ASSERT_TRUE(test::sameBytes(test::transformInBlocks(split, page, cuts), expected))
          << "mode " << static_cast<int>(mode) << ", round " << round;
    }
  }
}

TEST_P(Differential, WhitespaceAgreesWithTheRuleOnRandomPages) {
  test::RandomPages random(7);
  for (int round = 0, count = rounds(); round < count; ++round) {
    const std::string page = random.page();
    const auto cuts = random.cuts(page.size());
    for (const WhitespaceMode mode : {WhitespaceMode::CollapseSpaces, WhitespaceMode::DropTabs, WhitespaceMode::CollapseSpacesDropTabs}) {
      WhitespaceNormaliser whole(mode, Implementation::Reference);
      const std::string expected = test::transformInBlocks(whole, page);
      WhitespaceNormaliser split(mode, GetParam());
      ASSERT_TRUE(test::sameBytes(test::transformInBlocks(split, page, cuts), expected))
          << "mode " << static_cast<int>(mode) << ", round " << round;
    }
  }
}

// An implementation this processor runs has every kernel: a missing one
// would not give wrong bytes (the stages fall back to a slower path), so the
// tests of bytes would not see it.
TEST_P(Differential, HasEveryKernel) {
  const Kernels& kernels = kernelsOf(GetParam());
  EXPECT_NE(kernels.copyHead, nullptr);
  EXPECT_NE(kernels.copyStrip, nullptr);
  EXPECT_NE(kernels.join, nullptr);
  EXPECT_NE(kernels.stripJoin, nullptr);
  EXPECT_NE(kernels.findHyphen, nullptr);
  EXPECT_NE(kernels.whitespace, nullptr);
  for (int whitespace = 0; whitespace < 3; ++whitespace) {
    EXPECT_NE(kernels.fusedHead[whitespace], nullptr) << "whitespace mode " << whitespace;
    for (int body = 0; body < 3; ++body) {
      EXPECT_NE(kernels.fusedBody[whitespace][body], nullptr) << "modes " << whitespace << "/" << body + 4;
    }
  }
  // The reference's safe stages step every byte.
  if (GetParam() == Implementation::Reference) {
    EXPECT_EQ(kernels.markup, nullptr);
  } else {
    ASSERT_NE(kernels.markup, nullptr);
    EXPECT_NE(kernels.markup->classify, nullptr);
    EXPECT_NE(kernels.markup->pack, nullptr);
  }
}

// The choice is the fastest implementation that this processor runs: a set
// listed below a slower one would still give the right bytes.
TEST(Implementations, TheFastestAvailableIsChosen) {
  const Implementation fastestFirst[] = {Implementation::Avx512, Implementation::Avx2, Implementation::Neon,
                                         Implementation::Sse2, Implementation::Scalar};
  for (const Implementation implementation : fastestFirst) {
    if (whyUnavailable(implementation) == nullptr) {
      EXPECT_EQ(bestImplementation(), implementation) << implementationName(bestImplementation());
      return;
    }
  }
  FAIL() << "not even the plain C++ kernels are available";
}

INSTANTIATE_TEST_SUITE_P(Implementations, Differential, testing::ValuesIn(kAllImplementations),
                         test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
