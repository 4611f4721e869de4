#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while, starting
# from its checked-in corpus, two at a time (each one runs on one core). New
# inputs go to a scratch copy, not the repo.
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
targets=(whitespace body fused safe config library)

# fuzz TARGET: runs it in a directory of its own, where libFuzzer writes a
# crash-*, leak-* or timeout-* file for every failure it finds.
fuzz() {
  local work=$scratch/$1
  mkdir -p "$work/corpus"
  cp fuzz/corpus/"$1"/* "$work/corpus/"
  (cd "$work" && "$OLDPWD/build/fuzz/fuzz/${1}_fuzz" -max_total_time="$seconds" \
      -max_len=4096 -print_final_stats=1 corpus >"$work/log" 2>&1) || true
}

running=0
for target in "${targets[@]}"; do
  if (( running == 2 )); then
    wait -n
    running=$((running - 1))
  fi
  fuzz "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  echo "== fuzzed $target for ${seconds}s"
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==|INFO: -max_total_time|SUMMARY|.*check failed)" \
    "$scratch/$target/log" || true
  if ls "$scratch/$target"/crash-* "$scratch/$target"/leak-* "$scratch/$target"/timeout-* >/dev/null 2>&1; then
    echo "fuzzing $target found a failure:" >&2
    ls "$scratch/$target"/crash-* "$scratch/$target"/leak-* "$scratch/$target"/timeout-* 2>/dev/null >&2
    failed=1
  fi
done
exit "$failed"
