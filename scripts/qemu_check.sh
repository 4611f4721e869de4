#!/usr/bin/env bash
# Runs the tests on processors this machine may not have, under qemu-user,
# which emulates their instructions:
#   1. the x86-64 test suites that depend on the processor (CTest label
#      processor: the kernels and what runs them) under "-cpu Nehalem" (no AVX2: nothing on the
#      baseline path may execute an AVX2 instruction, and the AVX2 tests must
#      report themselves skipped) and "-cpu Haswell" (the AVX2 kernels run
#      even where this machine lacks AVX2), and the program on the example
#      under both, giving the bytes of the native run (with the AVX-512
#      kernels where this machine has them). Neither model has AVX-512, which
#      qemu does not emulate: under both, the AVX-512 tests must report
#      themselves skipped, and nothing may execute an AVX-512 instruction;
#   2. an AArch64 cross build (preset aarch64) with the NEON kernels: the
#      same suites under qemu-aarch64;
#   3. the arm64 Debian package from CPack, unpacked with dpkg -x and run on
#      the example under qemu-aarch64, giving the bytes of the x86-64 build.
#
# Usage: scripts/qemu_check.sh [Nehalem] [Haswell] [aarch64]: the parts to
# run (1 under one model or the other, 2 and 3), by default all. The native
# bytes come from the program that PAGEFILTER names, or else from the
# release build's. The builds go where the presets put them; with
# PAGEFILTER_DEV_BUILT=1 the dev build's test programs are taken as they are
# (CI builds them first, and runs the parts side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
builds=build
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(Nehalem Haswell aarch64)
for part in "${parts[@]}"; do
  case $part in
    Nehalem | Haswell | aarch64) ;;
    *) echo "usage: scripts/qemu_check.sh [Nehalem] [Haswell] [aarch64]" >&2; exit 2 ;;
  esac
done

scripts/deps.sh g++ cmake ninja-build python3 libgtest-dev dpkg-dev qemu-user \
  g++-aarch64-linux-gnu gcc-aarch64-linux-gnu
root=$PWD
source scripts/cleanup.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-qemu-XXXXXX")
at_exit remove_tree "$scratch"
# The random-page tests are costly under emulation; fewer rounds suffice
# there, the native runs do all of them.
export PAGEFILTER_DIFFERENTIAL_ROUNDS=400

# Every test program of a build that CTest runs with the label processor
# (GoogleTest programs and corpus replays), once each with its arguments,
# one per line: what the rest test (files, processes, the command line)
# does not depend on the processor, and runs natively.
test_programs() {
  ctest --test-dir "$1" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
build = sys.argv[1]
seen = []
for test in json.load(sys.stdin)["tests"]:
    labels = [v for p in test.get("properties", []) if p["name"] == "LABELS" for v in p["value"]]
    command = [a for a in test.get("command", []) if not a.startswith("--gtest_")]
    if "processor" in labels and command and command[0].startswith(build + "/") and command not in seen:
        seen.append(command)
        print("\t".join(command))
' "$(cd "$1" && pwd)"
}

# run_programs CPU LOG: each test program under qemu-x86_64 -cpu CPU, two
# at a time (each emulator runs on one core); their outputs go to LOG in
# the order of the list. Fails naming the first program that failed.
run_programs() {
  local cpu=$1 log=$2 index=0 running=0 failed=0
  local -a lines
  mapfile -t lines < <(test_programs "$builds/dev")
  for line in "${lines[@]}"; do
    if (( running == 2 )); then
      wait -n || failed=1
      running=$((running - 1))
    fi
    IFS=$'\t' read -r -a command <<<"$line"
    (qemu-x86_64 -cpu "$cpu" "${command[@]}" >"$log.$index" 2>&1 ||
      { echo "FAILED under -cpu $cpu: ${command[*]}" >>"$log.$index"; exit 1; }) &
    running=$((running + 1))
    index=$((index + 1))
  done
  while (( running > 0 )); do
    wait -n || failed=1
    running=$((running - 1))
  done
  for ((i = 0; i < index; i++)); do cat "$log.$i"; done >"$log"
  if (( failed )); then
    grep -E '^\[  FAILED  \]|^FAILED under' "$log" || tail -20 "$log"
    return 1
  fi
}

# run_example RUNNER... : the program on examples/basic in a fresh directory;
# prints that directory.
run_example() {
  local dir
  dir=$(mktemp -d "$scratch/example-XXXXXX")
  cp examples/basic/* "$dir/"
  (cd "$dir" && "$@" >/dev/null 2>&1) || true
  echo "$dir"
}

same_files() {
  local file
  for file in abcx1_ abcx2_ eflag.ini; do
    cmp "$1/$file" "$2/$file"
  done
}

if [[ -n "${PAGEFILTER:-}" ]]; then
  program=$(realpath "$PAGEFILTER")
else
  cmake --preset release -B "$builds/release" >/dev/null
  cmake --build "$builds/release" -j2 --target pagefilter -- --quiet
  program=$root/$builds/release/bin/pagefilter
fi
native=$(run_example "$program")

# --- 1. x86-64 under qemu-x86_64 -------------------------------------------
# x86_64 CPU: the suites and the program under that model.
x86_64() {
  local cpu=$1
  if [[ ${PAGEFILTER_DEV_BUILT:-} != 1 ]]; then
    cmake --preset dev -B "$builds/dev" >/dev/null
    cmake --build "$builds/dev" -j2
  fi
  echo "== x86-64 tests under qemu-x86_64 -cpu $cpu"
  log=$scratch/$cpu.log
  run_programs "$cpu" "$log"
  ran=$(grep -cE '^\[       OK \] .*/Avx2 ' "$log" || true)
  skipped=$(grep -cE '^\[  SKIPPED \] .*/Avx2 ' "$log" || true)
  ran512=$(grep -cE '^\[       OK \] .*/Avx512 ' "$log" || true)
  skipped512=$(grep -cE '^\[  SKIPPED \] .*/Avx512 ' "$log" || true)
  echo "$(grep -cE '^\[       OK \]' "$log") tests passed; the AVX2 ones: $ran ran, $skipped skipped;" \
       "the AVX-512 ones: $ran512 ran, $skipped512 skipped"
  if [ "$cpu" = Nehalem ] && { [ "$ran" -ne 0 ] || [ "$skipped" -eq 0 ]; }; then
    echo "without AVX2, the AVX2 tests must be skipped"; exit 1
  fi
  if [ "$cpu" = Haswell ] && { [ "$ran" -eq 0 ] || [ "$skipped" -ne 0 ]; }; then
    echo "with AVX2, the AVX2 tests must run"; exit 1
  fi
  if [ "$ran512" -ne 0 ] || [ "$skipped512" -eq 0 ]; then
    echo "without AVX-512, the AVX-512 tests must be skipped"; exit 1
  fi
  same_files "$native" "$(run_example qemu-x86_64 -cpu "$cpu" "$program")"
  echo "the program on the example under -cpu $cpu gives the native bytes"
}

# --- 2. AArch64 cross build under qemu-aarch64 ------------------------------
aarch64() {
  echo "== AArch64 cross build, tests under qemu-aarch64"
  # GoogleTest for the target, from the sources that libgtest-dev installs,
  # into the root that the aarch64 preset searches.
  if [ ! -f build/aarch64-deps/usr/lib/cmake/GTest/GTestConfig.cmake ]; then
    cmake -S /usr/src/googletest -B build/aarch64-deps-build -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_GMOCK=OFF >/dev/null
    cmake --build build/aarch64-deps-build -j2 -- --quiet
    DESTDIR="$root/build/aarch64-deps" cmake --install build/aarch64-deps-build >/dev/null
  fi
  cmake --preset aarch64 -B "$builds/aarch64" >/dev/null
  cmake --build "$builds/aarch64" -j2
  export QEMU_LD_PREFIX=/usr/aarch64-linux-gnu
  # The library's tests start the program too, to hold the library to its
  # bytes: under the emulator, through this launcher.
  launcher=$scratch/qemu-aarch64-launcher
  printf '#!/bin/sh\nexec qemu-aarch64 "$@"\n' > "$launcher"
  chmod 755 "$launcher"
  PAGEFILTER_TEST_LAUNCHER=$launcher ctest --test-dir "$builds/aarch64" -j2 -L processor \
      --output-on-failure | tee "$scratch/aarch64.log" |
    grep -E 'tests passed|tests failed|Failed|\(Failed\)' || true
  grep -q '100% tests passed' "$scratch/aarch64.log" || exit 1
  neon=$(grep -cE 'Test +#[0-9]+: .*/Neon .*Passed' "$scratch/aarch64.log" || true)
  echo "NEON tests passed: $neon"
  [ "$neon" -gt 0 ]

  # --- 3. the arm64 package ---------------------------------------------------
  echo "== arm64 Debian package under qemu-aarch64"
  (cd "$builds/aarch64" && rm -f ./*.deb && cpack -G DEB >/dev/null)
  deb=$(ls "$builds"/aarch64/pagefilter_*_arm64.deb)
  dpkg-deb --field "$deb" Package Version Architecture Depends
  dpkg -x "$deb" "$scratch/root"
  same_files "$native" "$(run_example qemu-aarch64 "$scratch/root/usr/bin/pagefilter")"
  echo "the unpacked arm64 package gives the x86-64 bytes on the example"
}

for part in "${parts[@]}"; do
  if [[ $part == aarch64 ]]; then aarch64; else x86_64 "$part"; fi
done
