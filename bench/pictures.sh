#!/usr/bin/env bash
# Remakes bench/pictures/throughput.png and bench/pictures/small_page.png
# from one run (a few minutes on two cores):
#   bench/pictures.sh [size of the pages in bytes, default 256000000]
# Needs about 1.5 GB of free space under ${TMPDIR:-/tmp}.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build libgtest-dev libbenchmark-dev libcli11-dev libacl1-dev libattr1-dev python3 python3-matplotlib \
  time
cmake --preset release -DPAGEFILTER_BENCHMARKS=ON >/dev/null
cmake --build --preset release -- --quiet

size=${1:-256000000}
source bench/corpus.sh

/usr/bin/python3 bench/pictures.py build/release "$corpus/lf.html" "$corpus/crlf.html" bench/pictures
