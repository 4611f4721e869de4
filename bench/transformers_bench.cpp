// Each transformer on in-memory blocks of kBlockSize, each implementation
// side by side. The page is made like the whole-run corpus: HTML text
// with tags every few dozen bytes, indented lines, and some comments.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "body/body_filter.h"
#include "whitespace/whitespace_normaliser.h"

namespace pagefilter::detail {
namespace {

std::string makePage(bool crlf) {
  const std::string end = crlf ? "\r\n" : "\n";
  const std::string indent = crlf ? "\t\t" : "    ";
  std::string bytes = "<html><head><title>t</title></head>" + end + "<body>" + end;
  const std::string text =
      "Ferries leave the <b>north</b> pier every twenty minutes, <a href=\"t.html\">see</a>";
  for (int i = 0; bytes.size() < 8 * static_cast<std::size_t>(kBlockSize); ++i) {
    const std::string comment = i % 50 == 0 ? "<!-- generated -->" : "";
    bytes += indent + "<p>" + text + comment + "</p>" + end;
  }
  return bytes;
}

const std::string& page(bool crlf) {
  static const std::string lf = makePage(false);
  static const std::string withCr = makePage(true);
  return crlf ? withCr : lf;
}

template <typename Transform>
void runBlocks(benchmark::State& state, Transform& transform, const std::string& bytes) {
  BlockOutput output;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at + kBlockSize <= bytes.size(); at += kBlockSize) {
    output.clear();
    transform.transformBlock(data + at, kBlockSize, output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(bytes.size()));
}

template <typename Transform, typename Mode>
void transform(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  const Implementation implementation = kAllImplementations[state.range(1)];
  if (const char* why = whyUnavailable(implementation)) {
    state.SkipWithError(why);
    return;
  }
  state.SetLabel(implementationName(implementation));
  const std::string& bytes = page(state.range(2) != 0);
  for (auto _ : state) {
    Transform transformer(mode, implementation);
    runBlocks(state, transformer, bytes);
  }
}

void whitespace(benchmark::State& state) { transform<WhitespaceNormaliser, WhitespaceMode>(state); }
void body(benchmark::State& state) { transform<BodyFilter, BodyMode>(state); }

// Every implementation's place in kAllImplementations.
std::vector<std::int64_t> implementations() {
  std::vector<std::int64_t> places;
  for (std::size_t i = 0; i < std::size(kAllImplementations); ++i) places.push_back(static_cast<std::int64_t>(i));
  return places;
}

// Arguments: mode, implementation (its place in kAllImplementations: those
// the processor cannot run are reported as skipped, and the label names
// each), CR LF page (0 or 1).
BENCHMARK(whitespace)
    ->ArgNames({"mode", "impl", "crlf"})
    ->ArgsProduct({{0, 1, 2}, implementations(), {0, 1}});
BENCHMARK(body)
    ->ArgNames({"mode", "impl", "crlf"})
    ->ArgsProduct({{4, 5, 6}, implementations(), {0, 1}});

}  // namespace
}  // namespace pagefilter::detail

BENCHMARK_MAIN();
