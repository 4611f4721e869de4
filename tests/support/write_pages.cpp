// Writes the pages that the tests of every form of the filter share (the
// command line, the Python module, the npm package): the example, the fuzz
// corpus, random pages of every size the tests ask for, a pool of small
// random pages and a page of valid UTF-8, with a manifest that names each.
//
//   pagefilter_test_pages SOURCE_DIR OUTPUT_DIR
//
// OUTPUT_DIR/pages/NAME holds each page; OUTPUT_DIR/manifest.json lists them
// in order as {"name", "kind", "size"}. The same bytes on every run.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/random_pages.h"

namespace fs = std::filesystem;

namespace generators = pagefilter::test;

namespace {

struct Page {
  std::string name;
  std::string kind;
  std::string bytes;
};

// Every size a test asks for "a random page" of: from empty, around the
// 300-byte join length, a chunk (4096), the 200000-byte block, the npm
// module's 800000-byte input area and two of them, the command line's
// 1 MiB read block, several of them (3 MiB + 5), and many times its
// read-ahead ring.
constexpr std::size_t kSizes[] = {0,      1,       2,       3,       17,      100,     301,      302,
                                  1000,   4096,    5000,    20000,   70000,   100000,  199999,   200001,
                                  400000, 450000,  700000,  900000,  1200000, 1700000, 3145733,  12000000};

// How many pages the pool of small ones holds, and their largest size.
constexpr std::size_t kSmallPages = 64;
constexpr std::size_t kSmallSize = 6000;

// A page of exactly `size` bytes that holds what each stage and each profile
// acts on: runs of the stages' bytes (with a head and a body start at the top
// of most pages), markup for the rendering-safe profile, and long runs of
// spaces, tabs or letters that carry a line past the join length and a run
// across chunk edges.
std::string mixedPage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string page;
  for (bool first = true; page.size() < size; first = false) {
    const std::size_t length = 1 + random() % 4000;
    switch (random() % 8) {
      case 0:
        page.append(50 + random() % 651, " \tx"[random() % 3]);
        break;
      case 1:
      case 2:
        page += generators::markupPage(length, static_cast<unsigned>(random()));
        break;
      default:
        page += generators::specialPage(length, static_cast<unsigned>(random()), first && random() % 5 != 0);
        break;
    }
  }
  page.resize(size);
  return page;
}

// Markup for the safe profile cut back to whole UTF-8 characters, for what
// shows text (the playground's text boxes).
std::string utf8Page(std::size_t size, unsigned seed) {
  std::string page = generators::markupPage(size, seed);
  std::size_t start = page.size();
  while (start > 0 && (static_cast<unsigned char>(page[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0 && static_cast<unsigned char>(page[start - 1]) >= 0xC0) {
    const unsigned char lead = static_cast<unsigned char>(page[start - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (page.size() - (start - 1) < length) page.resize(start - 1);
  }
  return page;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<Page> pages(const fs::path& source) {
  std::vector<Page> made;
  made.push_back({"example", "example", readFile(source / "examples" / "basic" / "abcx0_")});
  std::vector<fs::path> corpus;
  for (const auto& entry : fs::recursive_directory_iterator(source / "fuzz" / "corpus")) {
    if (entry.is_regular_file()) corpus.push_back(entry.path());
  }
  std::sort(corpus.begin(), corpus.end());
  for (const auto& path : corpus) {
    std::string name = "corpus";
    for (const auto& part : path.lexically_relative(source / "fuzz" / "corpus")) {
      name += '-';
      name += part.string();
    }
    made.push_back({name, "corpus", readFile(path)});
  }
  for (const std::size_t size : kSizes) {
    made.push_back({"random-" + std::to_string(size), "random", mixedPage(size, static_cast<unsigned>(size) + 1414)});
  }
  std::mt19937 sizes(300);
  for (std::size_t index = 0; index < kSmallPages; ++index) {
    made.push_back({"small-" + std::to_string(index), "small",
                    mixedPage(sizes() % (kSmallSize + 1), static_cast<unsigned>(index) + 7000)});
  }
  made.push_back({"utf8", "utf8", utf8Page(30000, 1)});
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pagefilter_test_pages SOURCE_DIR OUTPUT_DIR\n";
    return 2;
  }
  try {
    const fs::path output = argv[2];
    fs::create_directories(output / "pages");
    std::string manifest = "[\n";
    const std::vector<Page> made = pages(argv[1]);
    for (std::size_t index = 0; index < made.size(); ++index) {
      const Page& page = made[index];
      // Names go into JSON and file names as they are.
      if (page.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") !=
          std::string::npos) {
        throw std::runtime_error("a page name to escape: " + page.name);
      }
      writeFile(output / "pages" / page.name, page.bytes);
      manifest += "  {\"name\": \"" + page.name + "\", \"kind\": \"" + page.kind +
                  "\", \"size\": " + std::to_string(page.bytes.size()) + "}" +
                  (index + 1 < made.size() ? ",\n" : "\n");
    }
    writeFile(output / "manifest.json", manifest + "]\n");
  } catch (const std::exception& error) {
    std::cerr << "pagefilter_test_pages: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
