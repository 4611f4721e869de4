#!/usr/bin/env bash
# Whole-program throughput against cat, the transformers' micro-benchmarks,
# the library on pages in memory, and the targets as ratios to their baselines.
#   bench/run.sh [size in bytes, default 256000000]
# Needs a few GB of free space under ${TMPDIR:-/tmp}.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build libgtest-dev libbenchmark-dev libcli11-dev libacl1-dev libattr1-dev python3 time
cmake --preset release -DPAGEFILTER_BENCHMARKS=ON >/dev/null
cmake --build --preset release -- --quiet

size=${1:-256000000}
source bench/corpus.sh

echo "== whole runs: median wall time against 'cat abcx0_ > copy', throughput, peak memory"
/usr/bin/python3 bench/throughput.py build/release/bin/pagefilter build/release/bench/pagefilter_floor \
  "$corpus/lf.html" "$corpus/crlf.html"

echo
echo "== transformers on in-memory blocks"
build/release/bench/pagefilter_bench --benchmark_min_time=0.2

echo
echo "== the library on pages in memory (modes 2 and 6; the large pages are the LF and CR LF pages)"
PAGEFILTER_BENCH_PAGE="$corpus/lf.html" PAGEFILTER_BENCH_CRLF_PAGE="$corpus/crlf.html" \
  build/release/bench/pagefilter_library_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo
echo "== the rendering-safe profile against the default, modes 2 and 6 on the LF page in memory"
PAGEFILTER_BENCH_PAGE="$corpus/lf.html" build/release/bench/pagefilter_safe_bench

echo
echo "== the targets: each a ratio to its baseline, measured in turn with it"
/usr/bin/python3 bench/targets.py build/release "$corpus/lf.html" "$corpus/crlf.html"
