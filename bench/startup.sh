#!/usr/bin/env bash
# What a run on a small page costs against starting a process at all: 1000
# runs of the release program on a 1 KB page in modes 2/6, and 1000 in modes
# 3/7 (no stage runs), each paired with /bin/true in turn; prints the median
# ratios of wall time and CPU time. Modes 2/6 are run twice: in a directory
# where the previous run's outputs are still there (they are truncated), and
# with them removed before each run (as for a new directory per page).
#   bench/startup.sh [runs, default 1000]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cleanup.sh

runs=${1:-1000}
scripts/deps.sh g++ cmake ninja-build libgtest-dev libbenchmark-dev
cmake --preset release -DPAGEFILTER_BENCHMARKS=ON >/dev/null
cmake --build --preset release --target pagefilter pagefilter_startup -- --quiet
program=$PWD/build/release/bin/pagefilter
echo "program: $program ($(file -b "$program" | cut -d, -f1-2,4 | sed 's/, BuildID.*//'))"

work=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-startup-XXXXXX")
at_exit remove_tree "$work"
head -c 1024 examples/basic/abcx0_ > "$work/page"
while [ "$(stat -c %s "$work/page")" -lt 1024 ]; do cat examples/basic/abcx0_ >> "$work/page"; done
head -c 1024 "$work/page" > "$work/abcx0_"

startup=build/release/bench/pagefilter_startup
printf '3\n7\n' > "$work/config.ini"
echo "== modes 3/7 (no stage runs)"
"$startup" "$program" "$work" "$runs"
printf '2\n6\n' > "$work/config.ini"
echo "== modes 2/6 on a 1 KB page, the previous outputs truncated"
"$startup" "$program" "$work" "$runs"
echo "== modes 2/6 on a 1 KB page, no previous outputs"
"$startup" "$program" "$work" "$runs" fresh
