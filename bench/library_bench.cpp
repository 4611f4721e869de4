// The library's interfaces on pages in memory: the one-call forms on a
// 1 KB page and on a large one, and the streaming filter fed in 4 KB and in
// 1 MB chunks, all in modes 2 and 6. The large page is the file named by
// PAGEFILTER_BENCH_PAGE (bench/run.sh passes its corpus page), or else
// 256 MB made like the transformers' benchmark page: HTML text with tags
// every few dozen bytes, indented lines, and some comments.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pagefilter/pagefilter.h"
#include "pagefilter/pagefilter.hpp"

namespace {

std::string makePage(std::size_t size) {
  std::string bytes = "<html><head><title>t</title></head>\n<body>\n";
  const std::string text =
      "Ferries leave the <b>north</b> pier every twenty minutes, <a href=\"t.html\">see</a>";
  for (int i = 0; bytes.size() < size; ++i) {
    bytes += "    <p>" + text + (i % 50 == 0 ? "<!-- generated -->" : "") + "</p>\n";
  }
  bytes.resize(size);
  return bytes;
}

const std::string& smallPage() {
  static const std::string page = makePage(1000);
  return page;
}

const std::string& largePage() {
  static const std::string page = [] {
    if (const char* name = std::getenv("PAGEFILTER_BENCH_PAGE")) {
      std::ifstream in(name, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!bytes.empty()) return bytes;
    }
    return makePage(256'000'000);
  }();
  return page;
}

void countBytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

// pagefilter::filter(page): the output in a new string each time.
void oneCall(benchmark::State& state) {
  const std::string& page = state.range(0) == 0 ? smallPage() : largePage();
  for (auto _ : state) {
    std::string out = pagefilter::filter(page);
    benchmark::DoNotOptimize(out.data());
  }
  countBytes(state, page.size());
}

// pagefilter_filter_page into one buffer, reused: no memory to set up.
void oneCallIntoBuffer(benchmark::State& state) {
  const std::string& page = state.range(0) == 0 ? smallPage() : largePage();
  std::vector<unsigned char> buffer(page.size());
  for (auto _ : state) {
    std::size_t size = 0;
    if (pagefilter_filter_page(2, 6, page.data(), page.size(), buffer.data(), buffer.size(), &size) !=
        PAGEFILTER_OK) {
      state.SkipWithError("pagefilter_filter_page failed");
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  countBytes(state, page.size());
}

// The large page through one Filter in chunks of the argument's size, each
// piece of output handed to a sink.
void streamed(benchmark::State& state) {
  const std::string_view page = largePage();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  pagefilter::Filter filter;
  std::size_t total = 0;
  auto sink = [&total](std::string_view piece) {
    benchmark::DoNotOptimize(piece.data());
    total += piece.size();
  };
  for (auto _ : state) {
    filter.reset();
    for (std::size_t at = 0; at < page.size(); at += chunk) filter.write(page.substr(at, chunk), sink);
    filter.finish(sink);
  }
  benchmark::DoNotOptimize(total);
  countBytes(state, page.size());
}

// Argument 0: the 1 KB page; 1: the large page.
BENCHMARK(oneCall)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(oneCallIntoBuffer)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(streamed)->ArgName("chunk")->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
