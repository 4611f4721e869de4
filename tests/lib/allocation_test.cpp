// A filter allocates while its areas grow to the largest chunk seen, and
// never again after that: no allocation per block, whatever the input size.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "pagefilter/pagefilter.h"
#include "pagefilter/pagefilter.hpp"

namespace {

// Counts the allocations of this thread while `counting` is set.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace pagefilter {
namespace {

struct Counting {
  Counting() {
    allocations = 0;
    counting = true;
  }
  ~Counting() { counting = false; }
};

TEST(FilterMemory, NoAllocationOnceTheAreasHaveGrown) {
  std::string page = "<html>\n<body>\n";
  while (page.size() < 3'000'000) page += "  <p>a  line\tof text<!-- c --></p>\r\n";
  const std::string_view input(page);
  const std::string expected = filter(page);

  for (const bool toString : {false, true}) {
    SCOPED_TRACE(toString ? "string form" : "sink form");
    Filter filter;
    std::string out;
    out.reserve(2 * page.size());  // the string's own growth is not the filter's
    std::size_t total = 0;
    auto sink = [&total](std::string_view piece) { total += piece.size(); };
    auto write = [&](std::string_view chunk) {
      if (toString) {
        filter.write(chunk, out);
      } else {
        filter.write(chunk, sink);
      }
    };
    // Growing: a small chunk (gathered) and a chunk of a whole block.
    write(input.substr(0, 100));
    write(input.substr(100, 300'000));
    std::size_t at = 300'100;
    {
      const Counting scope;
      for (const std::size_t size : {1UL, 4096UL, 70'000UL, 200'001UL, 1'000'000UL, 63UL, 16'384UL}) {
        write(input.substr(at, size));
        at += size;
      }
      write(input.substr(at));
      if (toString) {
        filter.finish(out);
      } else {
        filter.finish(sink);
      }
    }
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(toString ? out.size() : total, expected.size());
    if (toString) {
      EXPECT_EQ(out, expected);
    }
  }
}

std::string largePage() {
  std::string page = "<html>\n<body>\n";
  while (page.size() < 3'000'000) page += "  <p>a  line\tof text<!-- c --></p>\r\n";
  return page;
}

// The one call into a caller's buffer writes straight into it: in every
// mode pair, a buffer as long as the page needs no memory of the filter's.
TEST(FilterMemory, OneCallIntoABufferAllocatesNothing) {
  const std::string page = largePage();
  std::string buffer(page.size(), '\0');
  for (int whitespace = 0; whitespace <= 3; ++whitespace) {
    for (int body = 4; body <= 7; ++body) {
      SCOPED_TRACE("modes " + std::to_string(whitespace) + "/" + std::to_string(body));
      std::size_t size = 0;
      int status = 0;
      {
        const Counting scope;
        status = pagefilter_filter_page(whitespace, body, page.data(), page.size(), buffer.data(), buffer.size(),
                                        &size);
      }
      EXPECT_EQ(status, PAGEFILTER_OK);
      EXPECT_EQ(allocations, 0U);
      EXPECT_EQ(buffer.substr(0, size), filter(page, Modes::fromNumbers(whitespace, body)));
    }
  }
}

// The string forms grow their string once for a write, however many blocks
// it takes, instead of block by block (each growth copies the string).
TEST(FilterMemory, TheStringFormsGrowTheirStringOnce) {
  const std::string page = largePage();
  const std::string expected = filter(page);
  std::string once;
  {
    const Counting scope;
    once = filter(page);
  }
  EXPECT_EQ(allocations, 1U) << "pagefilter::filter";
  EXPECT_EQ(once, expected);

  Filter filter;
  std::string out = "kept";
  {
    const Counting scope;
    filter.write(page, out);
  }
  EXPECT_EQ(allocations, 1U) << "Filter::write of the whole page";
  filter.finish(out);
  EXPECT_EQ(out, "kept" + expected);
}

}  // namespace
}  // namespace pagefilter
