#!/usr/bin/env bash
# The WebAssembly module in Node.js beside the native library, in one run:
# modes 2 and 6 on a page in memory (bench/wasm_bench.mjs).
#   bench/wasm.sh [size in bytes, default 256000000]
# Needs about 1 GB of free space under ${TMPDIR:-/tmp} and 2 GB of memory.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build libgtest-dev libbenchmark-dev python3
scripts/wasm.sh --scalar build/wasm >/dev/null
cmake --preset release -DPAGEFILTER_BENCHMARKS=ON >/dev/null
cmake --build --preset release -j2 --target pagefilter_library_bench -- --quiet

size=${1:-256000000}
corpus=${TMPDIR:-/tmp}/pagefilter-bench
mkdir -p "$corpus"
[ "$(stat -c %s "$corpus/lf.html" 2>/dev/null || echo 0)" = "$size" ] ||
  /usr/bin/python3 bench/make_corpus.py --size "$size" "$corpus/lf.html"

node bench/wasm_bench.mjs --page "$corpus/lf.html" --build build/wasm \
  --native build/release/bench/pagefilter_library_bench
