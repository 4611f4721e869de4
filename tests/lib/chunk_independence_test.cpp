// The library's promise: for every mode pair, the streaming filter gives
// exactly the bytes that the pagefilter program writes for the same page,
// however the page is cut into chunks.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pagefilter/pagefilter.hpp"
#include "support/block_driver.h"
#include "support/files.h"
#include "support/program.h"
#include "support/random_pages.h"

namespace pagefilter {
namespace {

namespace fs = std::filesystem;

struct Page {
  std::string name;
  std::string bytes;
};

std::vector<Page> pages() {
  std::vector<Page> result;
  const auto example = test::readFile(fs::path(PAGEFILTER_EXAMPLE_DIR) / "abcx0_");
  EXPECT_TRUE(example.has_value());
  result.push_back({"example", example.value_or("")});
  for (const char* target : {"whitespace", "body"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(PAGEFILTER_FUZZ_CORPUS_DIR) / target)) {
      result.push_back({entry.path().filename().string(), test::readFile(entry.path()).value_or("")});
    }
  }
  result.push_back({"empty", ""});
  result.push_back({"special 5000", test::specialPage(5000, 1, true)});
  result.push_back({"special no body", test::specialPage(7000, 2, false)});
  // Across two block boundaries, with the whole range of chunk sizes.
  result.push_back({"special 450000", test::specialPage(450000, 3, true)});
  return result;
}

// Feeds `page` in chunks of the given sizes, cycling through them, into the
// sink form or the string form.
std::string streamed(std::string_view page, Modes modes, const std::vector<std::size_t>& sizes,
                     bool toString) {
  Filter filter(modes);
  std::string out = "kept";  // the string form appends
  auto sink = [&out](std::string_view piece) { out += piece; };
  std::size_t at = 0;
  for (std::size_t i = 0; at < page.size() || i == 0; ++i) {
    const std::string_view chunk = page.substr(at, sizes[i % sizes.size()]);
    at += chunk.size();
    if (toString) {
      filter.write(chunk, out);
    } else {
      filter.write(chunk, sink);
    }
  }
  if (toString) {
    filter.finish(out);
  } else {
    filter.finish(sink);
  }
  EXPECT_EQ(out.substr(0, 4), "kept");
  return out.substr(4);
}

std::vector<Modes> everyModePair() {
  std::vector<Modes> all;
  for (int whitespace = 0; whitespace <= 3; ++whitespace) {
    for (int body = 4; body <= 7; ++body) all.push_back(Modes::fromNumbers(whitespace, body));
  }
  return all;
}

TEST(ChunkIndependence, EveryModePairAndChunkingGivesTheProgramsBytes) {
  // Chunk plans: one size cycled, or a mix with empty chunks among them.
  const std::vector<std::vector<std::size_t>> plans = {
      {63}, {64}, {65}, {199999}, {200000}, {200001}, {3000000},
      {0, 1, 2, 3, 63, 64, 65, 4096, 0, 199999, 200001, 7}};
  for (const Page& page : pages()) {
    for (const Modes modes : everyModePair()) {
      SCOPED_TRACE(testing::Message() << page.name << ", modes " << static_cast<int>(modes.whitespace)
                                      << "/" << static_cast<int>(modes.body));
      const std::string expected = test::programOutput(page.bytes, static_cast<int>(modes.whitespace), static_cast<int>(modes.body));
      EXPECT_TRUE(test::sameBytes(filter(page.bytes, modes), expected));
      if (page.bytes.size() <= 20000) {
        EXPECT_TRUE(test::sameBytes(streamed(page.bytes, modes, {1}, false), expected));
      }
      for (std::size_t p = 0; p < plans.size(); ++p) {
        SCOPED_TRACE(testing::Message() << "chunk plan " << p);
        // Both forms on every plan would double the time for little: they
        // take turns.
        EXPECT_TRUE(test::sameBytes(streamed(page.bytes, modes, plans[p], p % 2 == 0), expected));
      }
    }
  }
}

// A page of a few MB, so that chunks of a few MB and the whole page differ
// from the block size; the program's output is the reference.
TEST(ChunkIndependence, PageOfSeveralBlocks) {
  const std::string page = test::specialPage(3200000, 4, true);
  for (const Modes modes : everyModePair()) {
    SCOPED_TRACE(testing::Message() << "modes " << static_cast<int>(modes.whitespace) << "/"
                                    << static_cast<int>(modes.body));
    const std::string expected = test::programOutput(page, static_cast<int>(modes.whitespace), static_cast<int>(modes.body));
    EXPECT_TRUE(test::sameBytes(filter(page, modes), expected));
    EXPECT_TRUE(test::sameBytes(streamed(page, modes, {1000000, 2500000}, true), expected));
    EXPECT_TRUE(test::sameBytes(streamed(page, modes, {65, 200001, 4096, 1}, false), expected));
  }
}

}  // namespace
}  // namespace pagefilter
