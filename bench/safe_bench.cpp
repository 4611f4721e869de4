// What the rendering-safe profile costs: modes 2 and 6 on the large page in
// memory, one call into a reused buffer, with the profile and without it,
// taken in turn in the same run. Reports both throughputs and the median of
// the ratios of their times. The page is the file named by
// PAGEFILTER_BENCH_PAGE (bench/run.sh passes its corpus page), or else 64 MB
// of plain HTML text with tags.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pagefilter/pagefilter.h"

namespace {

const std::string& largePage() {
  static const std::string page = [] {
    if (const char* name = std::getenv("PAGEFILTER_BENCH_PAGE")) {
      std::ifstream in(name, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!bytes.empty()) return bytes;
    }
    std::string bytes = "<html><head><title>t</title></head>\n<body>\n";
    while (bytes.size() < 64'000'000) {
      bytes += "    <p>Ferries leave the <b>north</b> pier every twenty minutes, <a href=\"t.html\">see</a></p>\n";
    }
    return bytes;
  }();
  return page;
}

double secondsOf(int profile, std::vector<unsigned char>& buffer) {
  const std::string& page = largePage();
  std::size_t size = 0;
  const auto start = std::chrono::steady_clock::now();
  const int status =
      pagefilter_filter_page_profile(2, 6, profile, page.data(), page.size(), buffer.data(), buffer.size(), &size);
  const auto stop = std::chrono::steady_clock::now();
  if (status != PAGEFILTER_OK) std::abort();
  benchmark::DoNotOptimize(buffer.data());
  return std::chrono::duration<double>(stop - start).count();
}

// Each iteration times one run of each, in turn; the time reported is the
// safe run's.
void safeAgainstExact(benchmark::State& state) {
  const std::string& page = largePage();
  std::vector<unsigned char> buffer(page.size() + page.size() / 8);
  std::vector<double> ratios;
  double exact = 0;
  double safe = 0;
  for (auto _ : state) {
    const double e = secondsOf(PAGEFILTER_PROFILE_EXACT, buffer);
    const double s = secondsOf(PAGEFILTER_PROFILE_SAFE, buffer);
    exact += e;
    safe += s;
    ratios.push_back(s / e);
    state.SetIterationTime(s);
  }
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
  const auto bytes = static_cast<double>(page.size()) * static_cast<double>(state.iterations());
  state.counters["exact_GBps"] = bytes / exact / 1e9;
  state.counters["safe_GBps"] = bytes / safe / 1e9;
  state.counters["safe/exact"] = ratios[ratios.size() / 2];
}

BENCHMARK(safeAgainstExact)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
