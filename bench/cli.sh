#!/usr/bin/env bash
# pagefilter-cli against cat and against the file program:
#   bench/cli.sh [size of the large page in bytes, default 256000000]
# Needs about 1.5 GB of free space under ${TMPDIR:-/tmp}.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build libcli11-dev libacl1-dev libattr1-dev python3 time
cmake --preset release >/dev/null
cmake --build --preset release --target pagefilter pagefilter-cli -- --quiet

size=${1:-256000000}
corpus=${TMPDIR:-/tmp}/pagefilter-bench
mkdir -p "$corpus"
[ "$(stat -c %s "$corpus/lf.html" 2>/dev/null || echo 0)" = "$size" ] ||
  /usr/bin/python3 bench/make_corpus.py --size "$size" "$corpus/lf.html"

/usr/bin/python3 bench/cli_bench.py build/release/bin/pagefilter-cli build/release/bin/pagefilter \
  "$corpus/lf.html"
