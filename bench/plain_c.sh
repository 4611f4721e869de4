#!/usr/bin/env bash
# The library's ratio to memcpy as a plain C program sees it, built with
# pkg-config against the release build installed into a scratch prefix, beside
# the library benchmark's own figure for the same page (bench/library_bench.cpp).
#   bench/plain_c.sh PAGE [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
page=$(realpath "$1")
rounds=${2:-7}

scripts/deps.sh gcc cmake ninja-build pkg-config libbenchmark-dev
cmake --preset release -DPAGEFILTER_BENCHMARKS=ON >/dev/null
cmake --build --preset release -j2 -- --quiet

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-plain-c-XXXXXX")
source scripts/cleanup.sh
at_exit remove_tree "$scratch"
for component in library development; do
  cmake --install build/release --prefix "$scratch/prefix" --component "$component" >/dev/null
done
libdir=$scratch/prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build/release/CMakeCache.txt)
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
gcc -O2 -std=c11 -Wall -Wextra -Wpedantic -o "$scratch/plain_c" bench/plain_c.c $(pkg-config --cflags --libs --static pagefilter)

echo "== a plain C program against the installed library"
LD_LIBRARY_PATH=$libdir "$scratch/plain_c" "$page" "$rounds"
echo "== the library benchmark on the same page"
PAGEFILTER_BENCH_PAGE="$page" build/release/bench/pagefilter_library_bench \
  --benchmark_filter='oneCallAgainstMemcpy/crlf:0' --benchmark_repetitions=1 2>/dev/null | grep -E 'x_memcpy|oneCall'
