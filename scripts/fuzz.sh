#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while, starting
# from its checked-in corpus. New inputs go to a scratch copy, not the repo.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
scripts/deps.sh clang libclang-rt-14-dev cmake ninja-build
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-fuzz-XXXXXX")
source scripts/cleanup.sh
at_exit remove_tree "$scratch"
for target in whitespace body fused safe config library; do
  mkdir -p "$scratch/$target"
  cp fuzz/corpus/$target/* "$scratch/$target/"
  echo "== fuzzing $target for ${seconds}s"
  (cd "$scratch" && "$OLDPWD/build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" \
      -max_len=4096 -print_final_stats=1 "$target" 2>&1 | grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==|INFO: -max_total_time|SUMMARY|.*check failed)" || true)
  # libFuzzer writes a crash-* file for every failure it finds.
  if ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* >/dev/null 2>&1; then
    echo "fuzzing $target found a failure:" >&2
    ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* 2>/dev/null >&2
    exit 1
  fi
done
