// The rendering-safe profile through the library's interfaces: its output
// does not depend on how the page is cut into chunks, and on a page that
// holds nothing the profile keeps or spaces apart, it is the exact
// profile's output byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pagefilter/pagefilter.h"
#include "pagefilter/pagefilter.hpp"
#include "support/block_driver.h"
#include "support/random_pages.h"

namespace pagefilter {
namespace {

std::vector<Modes> everyModePair() {
  std::vector<Modes> all;
  for (int whitespace = 0; whitespace <= 3; ++whitespace) {
    for (int body = 4; body <= 7; ++body) all.push_back(Modes::fromNumbers(whitespace, body));
  }
  return all;
}

testing::Message describe(Modes modes) {
  return testing::Message() << "modes " << static_cast<int>(modes.whitespace) << "/"
                            << static_cast<int>(modes.body);
}

// Chunk sizes from one generator: empty and tiny chunks, chunks around the
// 64-byte stride and the 16 KB below which chunks are gathered, and long
// ones, so that every construct of a page lands across some cut.
std::vector<std::size_t> randomChunks(std::mt19937_64& random, std::size_t pageSize) {
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  while (total < pageSize) {
    std::size_t size = 0;
    switch (random() % 5) {
      case 0: size = random() % 4; break;
      case 1: size = 60 + random() % 9; break;
      case 2: size = 16384 - 2 + random() % 5; break;
      case 3: size = random() % 3000; break;
      default: size = random() % 250000; break;
    }
    sizes.push_back(size);
    total += size;
  }
  return sizes;
}

// The page through the C++ filter in the given chunks, the sink and the
// string forms taking turns, with a flush now and then.
std::string cppStreamed(std::string_view page, Modes modes, const std::vector<std::size_t>& sizes) {
  Filter filter(modes, Profile::Safe);
  std::string out;
  auto sink = [&out](std::string_view piece) { out += piece; };
  std::size_t at = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string_view chunk = page.substr(at, sizes[i]);
    at += chunk.size();
    if (i % 2 == 0) {
      filter.write(chunk, sink);
    } else {
      filter.write(chunk, out);
    }
    if (i % 7 == 3) filter.flush(out);
  }
  filter.finish(sink);
  return out;
}

int appendTo(void* context, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

// The same through the C interface.
std::string cStreamed(std::string_view page, Modes modes, const std::vector<std::size_t>& sizes) {
  pagefilter_filter* filter = nullptr;
  std::string out;
  EXPECT_EQ(pagefilter_create_profile(static_cast<int>(modes.whitespace), static_cast<int>(modes.body),
                                      PAGEFILTER_PROFILE_SAFE, &filter),
            PAGEFILTER_OK);
  if (filter == nullptr) return out;
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    const std::string_view chunk = page.substr(at, size);
    at += chunk.size();
    EXPECT_EQ(pagefilter_write(filter, chunk.data(), chunk.size(), appendTo, &out), PAGEFILTER_OK);
  }
  EXPECT_EQ(pagefilter_finish(filter, appendTo, &out), PAGEFILTER_OK);
  pagefilter_destroy(filter);
  return out;
}

TEST(SafeProfile, OutputDoesNotDependOnChunks) {
  std::mt19937_64 random(20261214);
  // Small pages in every mode pair; pages across the 200000-byte blocks in
  // the pairs where each stage runs.
  struct Sizes {
    std::size_t page;
    std::vector<Modes> pairs;
  };
  const std::vector<Sizes> plan = {
      {3000, everyModePair()},
      {70000, everyModePair()},
      {450000, {Modes::fromNumbers(2, 6), Modes::fromNumbers(1, 5), Modes::fromNumbers(0, 4)}},
  };
  unsigned seed = 1;
  for (const Sizes& sizes : plan) {
    const std::string page = test::markupPage(sizes.page, seed++);
    for (const Modes modes : sizes.pairs) {
      SCOPED_TRACE(describe(modes) << ", page of " << sizes.page << " bytes");
      const std::string whole = filter(page, modes, Profile::Safe);
      // The profile is in force: these pages are full of what it keeps.
      if (modes != Modes::fromNumbers(3, 7)) {
        EXPECT_NE(whole, filter(page, modes));
      }
      for (int round = 0; round < 3; ++round) {
        const std::vector<std::size_t> chunks = randomChunks(random, page.size());
        EXPECT_TRUE(test::sameBytes(cppStreamed(page, modes, chunks), whole)) << "round " << round;
        EXPECT_TRUE(test::sameBytes(cStreamed(page, modes, chunks), whole)) << "round " << round;
      }
      EXPECT_TRUE(test::sameBytes(cppStreamed(page, modes, std::vector<std::size_t>(page.size(), 1)), whole));
    }
  }
}

// A page with none of what the profile keeps or spaces apart: no element
// whose contents are kept, no quote inside a tag, only ordinary comments
// closed by "-->" with single spaces in them, no declaration, no tab or
// line break that the modes may drop between two bytes that are not white
// space (each run of them follows a space, and a space is never dropped
// whole), no line break next to a byte that is not ASCII, a ';', an '&' or
// a tag of an element that does not end the line, no table (whose text
// keeps its comments), no comment open where the body starts. Text may hold quotes and NUL.
class PlainPages {
 public:
  explicit PlainPages(unsigned seed) : random_(seed) {}

  std::string page(std::size_t size) {
    std::string out;
    if (pick(4) != 0) {
      out += "<html><head><title>";
      out += word();
      out += "</title>";
      if (pick(2) == 0) out += comment();
      out += "</head>";
      out += whitespace();
      out += pick(2) == 0 ? "<body>" : "<BODY class=main>";
      // The line of the body tag ends before anything the body filter
      // stage acts on (a comment open there would be kept whole).
      out += " \n";
    }
    while (out.size() < size) {
      switch (pick(8)) {
        case 0: out += comment(); break;
        case 1: out += tag(); break;
        case 2: case 3: out += whitespace(); break;
        default: out += word(); break;
      }
    }
    return out + word();  // a line break at the very end stays
  }

 private:
  std::size_t pick(std::size_t count) { return static_cast<std::size_t>(random_() % count); }

  std::string word() {
    static const std::vector<std::string> kWords = {
        "word", "text", "x", "it's", "\"quoted\"", "a=b", "1.5", std::string(1, '\0'),
        "more", "a>b", std::string(40, 'w'), std::string(200, 'l')};
    return kWords[pick(kWords.size())];
  }

  // One or more units, each a space and then perhaps tabs or line breaks.
  std::string whitespace() {
    static const std::vector<std::string> kAfterSpace = {"", "", " ", "\t", "\t\t", "\n", "\r\n", "\r", "\n\n",
                                                         "\r\n\r\n", "\t\n"};
    std::string out;
    for (std::size_t units = 1 + pick(3); units > 0; --units) out += " " + kAfterSpace[pick(kAfterSpace.size())];
    return out;
  }

  std::string tag() {
    static const std::vector<std::string> kTags = {"<p>", "</p>", "<div class=x>", "</div>", "<br/>", "<li>",
                                                   "<ul id=z>", "</ul>", "<h1>", "</h1>", "<dl>", "</dd>"};
    if (pick(4) == 0) return "<p" + whitespace() + "class=c" + whitespace() + ">";
    return kTags[pick(kTags.size())];
  }

  // After a word: a line break before a comment that stays stays too.
  std::string comment() {
    std::string out = word() + "<!--";
    for (std::size_t pieces = 1 + pick(4); pieces > 0; --pieces) {
      out += ' ';
      out += word();
    }
    out += " -->";
    return out;
  }

  std::mt19937 random_;
};

TEST(SafeProfile, PagesWithoutItsConstructsFilterAsBefore) {
  PlainPages pages(61);
  std::vector<std::string> all;
  for (int i = 0; i < 60; ++i) all.push_back(pages.page(static_cast<std::size_t>(i) * 300));
  all.push_back(pages.page(450000));  // across the 200000-byte blocks
  std::size_t changed = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& page = all[i];
    for (const Modes modes : everyModePair()) {
      SCOPED_TRACE(describe(modes) << ", page " << i);
      const std::string exact = filter(page, modes);
      EXPECT_TRUE(test::sameBytes(filter(page, modes, Profile::Safe), exact));
      if (modes == Modes{} && exact != page) ++changed;
    }
  }
  // The pages are full of what the modes change.
  EXPECT_GE(changed, all.size() - 2);
}

}  // namespace
}  // namespace pagefilter
