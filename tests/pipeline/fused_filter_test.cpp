// The fused filter against the two stages' per-byte rules chained: the
// whitespace stage over the whole page, then the body filter over its output.
// Every mode pair and every implementation (the reference's instance is the
// fused per-byte rule alone, which checks that it needs no look past its
// byte), on pages cut into blocks at random places and where a state crosses
// a boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "body/body_filter.h"
#include "pipeline/fused_filter.h"
#include "support/block_driver.h"
#include "support/random_pages.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::detail {
namespace {

struct ModePair {
  WhitespaceMode whitespace;
  BodyMode body;
};

std::vector<ModePair> everyModePair() {
  std::vector<ModePair> pairs;
  for (const WhitespaceMode whitespace :
       {WhitespaceMode::CollapseSpaces, WhitespaceMode::DropTabs, WhitespaceMode::CollapseSpacesDropTabs}) {
    for (const BodyMode body : {BodyMode::StripComments, BodyMode::JoinLines, BodyMode::StripCommentsJoinLines}) {
      pairs.push_back({whitespace, body});
    }
  }
  return pairs;
}

std::string describe(ModePair modes) {
  return "modes " + std::to_string(static_cast<int>(modes.whitespace)) + "/" +
         std::to_string(static_cast<int>(modes.body));
}

// The rule: the stages' per-byte rules, one stage after the other, each over
// its whole input.
std::string chainedRule(ModePair modes, const std::string& page) {
  WhitespaceNormaliser whitespace(modes.whitespace, Implementation::Reference);
  const std::string between = test::transformInBlocks(whitespace, page);
  BodyFilter body(modes.body, Implementation::Reference);
  return test::transformInBlocks(body, between);
}

std::string fused(ModePair modes, Implementation implementation, const std::string& page,
                  const std::vector<std::size_t>& cuts) {
  FusedFilter filter(modes.whitespace, modes.body, implementation);
  return test::transformInBlocks(filter, page, cuts);
}

// Each block's output in an area of exactly the room that a block may use
// (length + 3, and the kernels' slack past it), so that a sanitizer sees a
// kernel that writes further.
std::string fusedInExactAreas(ModePair modes, Implementation implementation, const std::string& page,
                              const std::vector<std::size_t>& cuts) {
  FusedFilter filter(modes.whitespace, modes.body, implementation);
  return test::transformInBlocks(filter, page, cuts, 3, test::OutputAreas::Exact);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(engine_);
  }

 private:
  std::mt19937_64 engine_;
};

// Pages dense in the places where the two stages meet. Most begin with a
// head of some shape, so that the body kernels get most of the bytes; the
// pieces are fragments of every pattern, with whitespace inside and around
// them, and runs of text long enough to take the joiner's count past its
// threshold anywhere in a chunk.
std::string meetingPage(Random& random) {
  static const char* const kHeads[] = {"", "<body>\n", "<html>\r\n<BODY a=b>\r\n", "<body>\r",
                                       "<bo\tdy>\n", "<body>\r\t\n", "  <body>  \t\r\n\t", "<<body>\n"};
  static const char* const kPieces[] = {
      "<", "!", "-", ">", "<!--", "-->", "<!-", "<!", "--", "\r", "\n", "\r\n", "\n\r", " ", "  ", "   ",
      "\t", "\t\t", " \t ", "\r\t\n", "\r\t", "<\t", "<\t!--", "< !--", "<<", "<<!--", "<!-\t-",
      "<body>", "<BODY x>", "<bo", "dy", "B", "<p>", "</p>", "a", "bc", "\xFF", "\x00", "\r\n\t\t",
      "\n    ", "-- >", "--->", "<a href=x>",
  };
  std::string page = kHeads[random.pick(0, std::size(kHeads) - 1)];
  for (std::size_t pieces = random.pick(0, 600); pieces > 0; --pieces) {
    const std::size_t kind = random.pick(0, 19);
    if (kind == 0) {
      page.append(random.pick(1, 400), 'x');
    } else if (kind == 1) {
      for (std::size_t words = random.pick(1, 40); words > 0; --words) page += "word ";
    } else {
      const char* piece = kPieces[random.pick(0, std::size(kPieces) - 1)];
      page.append(piece, piece[0] == '\0' ? 1 : std::char_traits<char>::length(piece));
    }
  }
  return page;
}

// Cuts after each byte where a state crosses the boundary: a CR (inside
// CR LF, a CR at a block's end), inside "<!--" and "-->", a space (a run
// across blocks), a tab (after a CR or a '<').
std::vector<std::size_t> stateCuts(const std::string& page) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    const char b = page[i];
    if (b == '\r' || b == '<' || b == '!' || b == '-' || b == ' ' || b == '\t') cuts.push_back(i + 1);
  }
  return cuts;
}

std::vector<std::size_t> randomCuts(Random& random, test::RandomPages& pages, const std::string& page) {
  std::vector<std::size_t> cuts;
  if (page.empty()) return cuts;
  switch (random.pick(0, 5)) {
    case 0:  // one block
      break;
    case 1:
      cuts = test::everyByte(page);
      break;
    case 2:
      cuts = stateCuts(page);
      break;
    case 3: {  // a stride near a chunk's width, or a short one
      const std::size_t stride = random.pick(1, 3) == 1 ? random.pick(1, 8) : random.pick(60, 200);
      for (std::size_t at = stride; at < page.size(); at += stride) cuts.push_back(at);
      break;
    }
    default:
      cuts = pages.cuts(page.size());
      break;
  }
  return cuts;
}

// Rounds per test: fewer under an emulator, where every instruction costs
// many (PAGEFILTER_DIFFERENTIAL_ROUNDS, as for the stages' own kernels).
int rounds() {
  const char* value = std::getenv("PAGEFILTER_DIFFERENTIAL_ROUNDS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 600;
}

using FusedDifferential = test::ImplementationTest;

TEST_P(FusedDifferential, AgreesWithTheStagesChainedOnRandomPages) {
  Random random(20261214);
  test::RandomPages pages(20261215);
  const auto pairs = everyModePair();
  for (int round = 0, count = rounds(); round < count; ++round) {
    // Pages of both kinds: those dense in the places where the stages meet,
    // and the shared random pages of the stages' own tests.
    const std::string page = round % 3 == 2 ? pages.page() : meetingPage(random);
    for (const ModePair modes : pairs) {
      const auto cuts = randomCuts(random, pages, page);
      const std::string output = round % 2 == 0 ? fusedInExactAreas(modes, GetParam(), page, cuts)
                                                : fused(modes, GetParam(), page, cuts);
      ASSERT_TRUE(test::sameBytes(output, chainedRule(modes, page)))
          << describe(modes) << ", round " << round << ", " << cuts.size() << " cuts";
    }
  }
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Pages that pin each place where the two stages meet or a state crosses a
// boundary; each runs whole and split before every byte, in every mode pair.
TEST_P(FusedDifferential, AgreesWithTheStagesChainedOnEdgeCases) {
  struct EdgeCase {
    const char* name;
    std::string page;
  };
  const EdgeCase cases[] = {
      {"tab between CR and LF in the body", "<body>\n" + std::string(310, 'a') + "\r\t\nb\r\t\t\nc"},
      {"tab between CR and LF of the tag's line", "<body>\r\t\n\nx\r\ny"},
      {"tab inside the body tag", "<bo\tdy>\nx\n<BODY>\ny"},
      {"tab after '<' of an opener", "<body>\nx<\t!-- c -->y<\t\t!-\t- d -->z"},
      {"second '<' is no opener", "<body>\nx<<!-- c -->y<<<!--d-->"},
      {"held opener at the end", "<body>\nabc<!-"},
      {"'<' at the end", "<body>\n" + std::string(200, 'a') + "<"},
      {"CR at the end", "<body>\n" + std::string(400, 'a') + "\r"},
      {"space run across the head's end", "a   <body>   \n   b  \t  c"},
      {"space tab space", "<body>\n \t \t\t  \t"},
      {"comment holding breaks and spaces",
       "<body>\n" + std::string(290, 'a') + "<!-- \r\n  \t -->" + std::string(20, 'b') + "\r\nc"},
      {"given-back '<' is not counted",
       "<body>\n" + std::string(297, 'a') + "<b>\r\n" + std::string(298, 'a') + "<b>\r\nz"},
      {"threshold at every place in a chunk",
       "<body>\n" + repeated(std::string(301, 'a') + "\r\n" + std::string(37, 'b') + "\n\n", 70)},
      {"empty lines after a kept break", "<body>\n" + std::string(301, 'a') + repeated("\r\n", 90) + "x"},
      {"tabs only", std::string(300, '\t')},
      {"no body tag", repeated("a  b\t\r\n<!-- c -->", 40)},
      {"closer forms", "<body>\n<!---->a<!-- --->b<!-- -- >c-->d<!--->e-->f"},
  };
  for (const EdgeCase& edge : cases) {
    for (const ModePair modes : everyModePair()) {
      const std::string expected = chainedRule(modes, edge.page);
      EXPECT_TRUE(test::sameBytes(fused(modes, GetParam(), edge.page, {}), expected))
          << edge.name << ", " << describe(modes) << ", one block";
      EXPECT_TRUE(test::sameBytes(fused(modes, GetParam(), edge.page, test::everyByte(edge.page)), expected))
          << edge.name << ", " << describe(modes) << ", split before every byte";
    }
  }
}

// Where a dropped tab sits between two bytes that the body stage takes
// together, the fused rule settles the first at once instead of looking past
// the tab: what the modes say about those places, for the chained rule and
// the fused filter alike.
TEST_P(FusedDifferential, GivesWhatTheModesSayWhereADroppedByteSitsInAPattern) {
  struct Case {
    const char* name;
    ModePair modes;
    std::string page;
    std::string expected;
  };
  const std::string line(301, 'a');
  const Case cases[] = {
      {"CR tab LF is one break, kept", {WhitespaceMode::DropTabs, BodyMode::JoinLines},
       "<body>\n" + line + "\r\t\nb", "<body>\n" + line + "\r\nb"},
      {"CR tab LF is one break, dropped", {WhitespaceMode::DropTabs, BodyMode::JoinLines}, "<body>\nx\r\t\nb",
       "<body>\nxb"},
      {"the LF after the tag's CR belongs to the head", {WhitespaceMode::DropTabs, BodyMode::JoinLines},
       "<body>\r\t\nx\ny", "<body>\r\nxy"},
      {"space tab space keeps two spaces", {WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripComments},
       "<body>\na \t b", "<body>\na  b"},
      {"'<' tab '!' is an opener", {WhitespaceMode::DropTabs, BodyMode::StripComments}, "<body>\na<\t!-- c -->b",
       "<body>\nab"},
      {"a given-back '<' goes out before the byte that broke it",
       {WhitespaceMode::CollapseSpaces, BodyMode::StripCommentsJoinLines}, "<body>\n<\r\nx<!-\r\ny",
       "<body>\n<x<!-y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chainedRule(c.modes, c.page), c.expected) << c.name << ": the stages chained";
    EXPECT_EQ(fused(c.modes, GetParam(), c.page, test::everyByte(c.page)), c.expected) << c.name;
  }
}

// Pages like the benchmark's: lines of words and tags, indented, a comment
// now and then; with CR LF, indented by tabs. Long plain stretches, where the
// kernels' fast paths run for many chunks on end.
std::string corpusLikePage(bool crlf, std::size_t size) {
  static const char* const kWords[] = {"harbour", "ferry", "pier", "timetable", "the", "a", "of", "and",
                                       "island", "ticket", "<b>note</b>", "<a href=\"x.html\">link</a>", "&amp;"};
  Random random(crlf ? 2 : 1);
  const std::string end = crlf ? "\r\n" : "\n";
  std::string page = "<!DOCTYPE html>" + end + "<html>" + end + "<head><title>t</title></head>" + end +
                     "<body>" + end;
  while (page.size() < size) {
    const std::size_t depth = random.pick(0, 4);
    page += crlf ? std::string(depth, '\t') : std::string(2 * depth, ' ');
    std::string text;
    for (std::size_t words = random.pick(3, 18); words > 0; --words) {
      text += kWords[random.pick(0, std::size(kWords) - 1)];
      text += ' ';
    }
    const std::size_t kind = random.pick(0, 9);
    page += kind == 0 ? "<!-- " + text + "-->" : kind < 5 ? "<p>" + text + "</p>" : text;
    page += end;
    if (random.pick(0, 15) == 0) page += end;
  }
  return page;
}

TEST_P(FusedDifferential, AgreesWithTheStagesChainedOnSlicesOfRealisticPages) {
  Random random(77);
  test::RandomPages pages(78);
  const auto pairs = everyModePair();
  const int slices = std::max(rounds() / 40, 4);
  for (const bool crlf : {false, true}) {
    const std::string file = corpusLikePage(crlf, 1'000'000);
    for (int round = 0; round < slices; ++round) {
      const std::size_t size = random.pick(1, 30000);
      const std::size_t at = round == 0 ? 0 : random.pick(0, file.size() - size);
      const std::string page = (round % 3 == 1 ? "<body>\r\n" : "") + file.substr(at, size);
      for (const ModePair modes : pairs) {
        const auto cuts = randomCuts(random, pages, page);
        ASSERT_TRUE(test::sameBytes(fused(modes, GetParam(), page, cuts), chainedRule(modes, page)))
            << describe(modes) << (crlf ? ", CR LF" : ", LF") << ", slice at " << at << " of " << size
            << " bytes, " << cuts.size() << " cuts";
      }
    }
  }
}

// The kernels take text in bulk: body text with no byte for the rule is
// handled to its end by one call, whatever state it starts in. A kernel that
// stopped early would still give the right bytes, through the rule, so the
// tests above would not see it.
TEST_P(FusedDifferential, KernelsHandlePlainTextToItsEnd) {
  if (GetParam() == Implementation::Reference) GTEST_SKIP() << "the reference's kernels stop at once";
  const Kernels& kernels = kernelsOf(GetParam());
  std::string text;
  for (int line = 0; line < 200; ++line) {
    text += (line % 3 == 0 ? "\r\n\t\t" : "\n  ") + std::string(static_cast<std::size_t>(37 + line % 50), 'w') +
            " <p> x";
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::vector<unsigned char> out(text.size() + BlockOutput::kSlack);
  for (int whitespace = 0; whitespace < 3; ++whitespace) {
    FusedState headState;
    EXPECT_EQ(kernels.fusedHead[whitespace](bytes, length, 0, out.data(), headState).end, length)
        << "head, whitespace mode " << whitespace;
    for (int body = 0; body < 3; ++body) {
      for (const std::int64_t joined : {std::int64_t{0}, std::int64_t{300}, std::int64_t{1} << 40}) {
        FusedState state;
        state.joined = JoinCounter(joined);
        state.pendingLf = joined == 0 ? PendingLf::Keep : PendingLf::Drop;
        const FusedScan scan = kernels.fusedBody[whitespace][body](bytes, length, 0, out.data(), state);
        EXPECT_EQ(scan.end, length) << "body, modes " << whitespace << "/" << body + 4 << ", count " << joined;
        EXPECT_LE(scan.written, length);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, FusedDifferential, testing::ValuesIn(kAllImplementations),
                         test::implementationTestName);

}  // namespace
}  // namespace pagefilter::detail
