// The library's interfaces on pages in memory, all in modes 2 and 6: the
// one-call forms on a 1 KB page and on a large one, the streaming filter fed
// in 4 KB and in 1 MB chunks, and, against memcpy of the same page into the
// same buffer measured beside them, the one call into a reused buffer, the
// fused kernels of each instruction set, the streaming filter and a plain
// copy loop (the floor of a filter's stores).
//
// The large pages are the files named by PAGEFILTER_BENCH_PAGE (LF) and
// PAGEFILTER_BENCH_CRLF_PAGE (CR LF, tab-indented; bench/run.sh passes its
// corpus pages), or else 256 MB of each made like the transformers'
// benchmark page: HTML text with tags every few dozen bytes, indented lines,
// and some comments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "body/body_filter.h"
#include "pagefilter/pagefilter.h"
#include "pagefilter/pagefilter.hpp"
#include "pipeline/fused_filter.h"
#include "pipeline/pipeline.h"
#include "safe/safe_stages.h"
#include "whitespace/whitespace_normaliser.h"

namespace {

using pagefilter::detail::BlockOutput;
using pagefilter::detail::BlockTransform;
using pagefilter::detail::Implementation;
using pagefilter::detail::kBlockSize;

std::string makePage(std::size_t size, bool crlf) {
  const std::string end = crlf ? "\r\n" : "\n";
  const std::string indent = crlf ? "\t\t" : "    ";
  std::string bytes = "<html><head><title>t</title></head>" + end + "<body>" + end;
  const std::string text =
      "Ferries leave the <b>north</b> pier every twenty minutes, <a href=\"t.html\">see</a>";
  for (int i = 0; bytes.size() < size; ++i) {
    bytes += indent + "<p>" + text + (i % 50 == 0 ? "<!-- generated -->" : "") + "</p>" + end;
  }
  bytes.resize(size);
  return bytes;
}

std::string pageFrom(const char* variable, bool crlf) {
  if (const char* name = std::getenv(variable)) {
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) return bytes;
  }
  return makePage(256'000'000, crlf);
}

const std::string& smallPage() {
  static const std::string page = makePage(1000, false);
  return page;
}

const std::string& largePage(bool crlf = false) {
  static const std::string lf = pageFrom("PAGEFILTER_BENCH_PAGE", false);
  if (!crlf) return lf;
  static const std::string withCr = pageFrom("PAGEFILTER_BENCH_CRLF_PAGE", true);
  return withCr;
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

// The page through one Filter in chunks of `chunk` bytes, each piece of
// output handed to a sink; returns the output's size.
std::size_t stream(pagefilter::Filter& filter, std::string_view page, std::size_t chunk) {
  std::size_t total = 0;
  auto sink = [&total](std::string_view piece) {
    benchmark::DoNotOptimize(piece.data());
    total += piece.size();
  };
  filter.reset();
  for (std::size_t at = 0; at < page.size(); at += chunk) filter.write(page.substr(at, chunk), sink);
  filter.finish(sink);
  return total;
}

// The large page through one Filter in chunks of the argument's size.
void streamed(benchmark::State& state) {
  const std::string_view page = largePage();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  pagefilter::Filter filter;
  std::size_t total = 0;
  for (auto _ : state) total += stream(filter, page, chunk);
  benchmark::DoNotOptimize(total);
  countBytes(state, page.size());
}

// Against memcpy: contenders and a memcpy of the same page into the same
// buffer take turns in every iteration, and each ratio is that of the
// medians of their times. Times are the process's processor time, so that
// the moments when other work on a shared machine holds the processor count
// for neither.
double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <class Run>
double timed(Run&& run) {
  const double start = processorSeconds();
  run();
  return processorSeconds() - start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A memcpy of `page` into `buffer`, timed.
double copyTime(const std::string& page, std::vector<unsigned char>& buffer) {
  return timed([&] {
    std::memcpy(buffer.data(), page.data(), page.size());
    benchmark::ClobberMemory();
  });
}

// Reports the contender's median time as the benchmark's time and the
// ratio of the medians as x_memcpy.
void reportAgainstCopy(benchmark::State& state, const std::vector<double>& contender,
                       const std::vector<double>& copy, std::size_t bytes) {
  state.counters["x_memcpy"] = median(contender) / median(copy);
  state.counters["memcpy_ms"] = median(copy) * 1e3;
  countBytes(state, bytes);
}

// pagefilter_filter_page into a reused buffer (the instruction set the
// library picks), against memcpy. Argument: the CR LF page (0 or 1).
void oneCallAgainstMemcpy(benchmark::State& state) {
  const std::string& page = largePage(state.range(0) != 0);
  std::vector<unsigned char> buffer(page.size());
  std::vector<double> contender;
  std::vector<double> copy;
  for (auto _ : state) {
    copy.push_back(copyTime(page, buffer));
    std::size_t size = 0;
    const double seconds = timed([&] {
      if (pagefilter_filter_page(2, 6, page.data(), page.size(), buffer.data(), buffer.size(), &size) !=
          PAGEFILTER_OK) {
        state.SkipWithError("pagefilter_filter_page failed");
      }
    });
    contender.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  state.SetLabel(pagefilter::kernels());
  reportAgainstCopy(state, contender, copy, page.size());
}

// The page in blocks of kBlockSize, each block's output written in place
// into `buffer` as the one call writes it; returns the output's size.
std::size_t filterInPlace(BlockTransform& filter, const std::string& page, std::vector<unsigned char>& buffer) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(page.data());
  std::size_t size = 0;
  for (std::size_t at = 0; at < page.size(); at += kBlockSize) {
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(page.size() - at, kBlockSize));
    BlockOutput output(buffer.data() + size, length + pagefilter::detail::kMaxOutputPastInput);
    filter.transformBlock(bytes + at, length, output);
    size += static_cast<std::size_t>(output.length());
  }
  BlockOutput output(buffer.data() + size, pagefilter::detail::Pipeline::kMaxFinishOutput);
  filter.finish(output);
  return size + static_cast<std::size_t>(output.length());
}

// The two stages chained over an area between them, each with the kernels
// of one instruction set: what both stages cost before they were fused.
class TwoPasses final : public BlockTransform {
 public:
  explicit TwoPasses(Implementation implementation)
      : whitespace_(pagefilter::WhitespaceMode::CollapseSpacesDropTabs, implementation),
        body_(pagefilter::BodyMode::StripCommentsJoinLines, implementation) {}
  void transformBlock(const unsigned char* input, std::int32_t length, BlockOutput& output) override {
    between_.clear();
    whitespace_.transformBlock(input, length, between_);
    if (between_.length() > 0) body_.transformBlock(between_.data(), between_.length(), output);
  }
  void finish(BlockOutput& output) override { body_.finish(output); }

 private:
  pagefilter::detail::WhitespaceNormaliser whitespace_;
  pagefilter::detail::BodyFilter body_;
  BlockOutput between_;
};

// Both stages of one instruction set over the page into a reused buffer,
// fused, chained, and in the rendering-safe profile, against memcpy.
// Arguments: the implementation (its place in kAllImplementations, the
// reference left out; those the processor cannot run are reported as
// skipped, and the label names each), the CR LF page (0 or 1). x_memcpy is
// the fused filter's, two_passes_x_memcpy the chained stages', safe_x_memcpy
// the rendering-safe stages'.
void fusedAgainstMemcpy(benchmark::State& state) {
  const Implementation implementation = pagefilter::detail::kAllImplementations[state.range(0)];
  if (const char* why = pagefilter::detail::whyUnavailable(implementation)) {
    state.SkipWithError(why);
    return;
  }
  state.SetLabel(pagefilter::detail::implementationName(implementation));
  const std::string& page = largePage(state.range(1) != 0);
  // The room that the one call's output may take: that of the blocks and of
  // finish past them.
  std::vector<unsigned char> buffer(page.size() + pagefilter::detail::Pipeline::kMaxFinishOutput +
                                    pagefilter::detail::kMaxOutputPastInput + BlockOutput::kSlack);
  std::vector<double> fused;
  std::vector<double> chained;
  std::vector<double> safe;
  std::vector<double> copy;
  std::size_t fusedSize = 0;
  std::size_t chainedSize = 0;
  for (auto _ : state) {
    copy.push_back(copyTime(page, buffer));
    const double seconds = timed([&] {
      pagefilter::detail::FusedFilter filter(pagefilter::WhitespaceMode::CollapseSpacesDropTabs,
                                             pagefilter::BodyMode::StripCommentsJoinLines, implementation);
      fusedSize = filterInPlace(filter, page, buffer);
    });
    fused.push_back(seconds);
    state.SetIterationTime(seconds);
    chained.push_back(timed([&] {
      TwoPasses filter(implementation);
      chainedSize = filterInPlace(filter, page, buffer);
    }));
    safe.push_back(timed([&] {
      pagefilter::detail::SafeStages filter(pagefilter::WhitespaceMode::CollapseSpacesDropTabs,
                                            pagefilter::BodyMode::StripCommentsJoinLines, implementation);
      benchmark::DoNotOptimize(filterInPlace(filter, page, buffer));
    }));
  }
  if (fusedSize != chainedSize) state.SkipWithError("the fused and the chained stages differ");
  reportAgainstCopy(state, fused, copy, page.size());
  state.counters["two_passes_x_memcpy"] = median(chained) / median(copy);
  state.counters["safe_x_memcpy"] = median(safe) / median(copy);
}

// The page copied 64 bytes at a time with the processor's ordinary stores,
// against memcpy: what any filter that writes its output so costs at least.
// On a copy far larger than the caches, memcpy stores past them, without
// first reading each line it overwrites. Argument: the CR LF page (0 or 1).
void storeLoopAgainstMemcpy(benchmark::State& state) {
  const std::string& page = largePage(state.range(0) != 0);
  std::vector<unsigned char> buffer(page.size());
  std::vector<double> loop;
  std::vector<double> copy;
  for (auto _ : state) {
    copy.push_back(copyTime(page, buffer));
    const double seconds = timed([&] {
      const auto* from = reinterpret_cast<const unsigned char*>(page.data());
      unsigned char* to = buffer.data();
      for (std::size_t at = 0; at + 64 <= page.size(); at += 64) {
        // 16 bytes at a time, in the order of the addresses (storing a
        // line's pieces in another order measured slower), and the loop
        // kept a loop of loads and stores, not one call to memcpy.
        for (std::size_t piece = 0; piece < 64; piece += 16) {
          std::memcpy(to + at + piece, from + at + piece, 16);
          benchmark::ClobberMemory();
        }
      }
    });
    loop.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  reportAgainstCopy(state, loop, copy, page.size());
}

// The LF page streamed through one Filter in 4 KB chunks (gathered into
// larger blocks before they are filtered) and in 1 MB chunks, against
// memcpy: gather_x_memcpy is what the 4 KB chunks cost more than the 1 MB
// ones, in copies of the page.
void streamedAgainstMemcpy(benchmark::State& state) {
  const std::string& page = largePage();
  std::vector<unsigned char> buffer(page.size());
  pagefilter::Filter filter;
  std::vector<double> small;
  std::vector<double> large;
  std::vector<double> copy;
  std::size_t total = 0;
  for (auto _ : state) {
    copy.push_back(copyTime(page, buffer));
    large.push_back(timed([&] { total += stream(filter, page, 1 << 20); }));
    const double seconds = timed([&] { total += stream(filter, page, 4096); });
    small.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  benchmark::DoNotOptimize(total);
  reportAgainstCopy(state, small, copy, page.size());
  state.counters["chunk_1MB_x_memcpy"] = median(large) / median(copy);
  state.counters["gather_x_memcpy"] = (median(small) - median(large)) / median(copy);
}

// Every instruction set's place in kAllImplementations: all but the
// reference.
std::vector<std::int64_t> kernelSets() {
  std::vector<std::int64_t> places;
  for (std::size_t i = 1; i < std::size(pagefilter::detail::kAllImplementations); ++i) {
    places.push_back(static_cast<std::int64_t>(i));
  }
  return places;
}

// Argument 0: the 1 KB page; 1: the large page.
BENCHMARK(oneCall)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(oneCallIntoBuffer)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(streamed)->ArgName("chunk")->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Against memcpy, on the large pages: a fixed number of turns each.
BENCHMARK(oneCallAgainstMemcpy)->ArgName("crlf")->Arg(0)->Arg(1)->Iterations(7)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fusedAgainstMemcpy)
    ->ArgNames({"impl", "crlf"})
    ->ArgsProduct({kernelSets(), {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(storeLoopAgainstMemcpy)->ArgName("crlf")->Arg(0)->Arg(1)->Iterations(7)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(streamedAgainstMemcpy)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
