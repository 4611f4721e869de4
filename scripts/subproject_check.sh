#!/usr/bin/env bash
# Builds examples/subproject, a program that takes pagefilter's source into
# its own build, from a fresh copy of the source: once with add_subdirectory,
# once with FetchContent from a local path. Each time the library alone is
# configured (no programs, tests, manual pages or Python module, and none of
# their dependencies looked for), the including project's tests stay its
# own, and the programs built give the bytes of the pagefilter program on the
# example page and on a page of several blocks.
#
#   scripts/subproject_check.sh
#
# PAGEFILTER names the pagefilter program that gives the expected bytes;
# without it, the dev build's is built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ gcc cmake ninja-build
if [[ -z "${PAGEFILTER:-}" ]]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target pagefilter -- --quiet
  PAGEFILTER=$root/build/dev/bin/pagefilter
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-subproject-XXXXXX")
source scripts/cleanup.sh
source scripts/fresh_copy.sh
at_exit remove_tree "$scratch"
fresh_copy "$scratch/pagefilter"

# docs/installing.md's lines for CMake (its blocks marked for this script)
# are those of the example, comments aside.
tests/docs/doc_blocks.py take scripts/subproject_check.sh docs/installing.md > "$scratch/blocks"
/usr/bin/python3 - "$scratch/blocks" examples/subproject/CMakeLists.txt <<'PYTHON'
import re, sys
blocks, example = (open(path).read() for path in sys.argv[1:])
lines = {line.strip() for line in example.splitlines()}
for block in blocks.split("\0")[:-1]:
    for line in block.splitlines():
        code = re.sub(r"\s*#.*$", "", line).strip()
        assert code in lines, f"docs/installing.md shows {code!r}, which examples/subproject/CMakeLists.txt does not hold"
PYTHON

# The pages, and what the program makes of them.
source scripts/example_pages.sh
example_pages "$scratch" "$PAGEFILTER"

for way in add_subdirectory FetchContent; do
  echo "== examples/subproject, pagefilter taken in with $way"
  build=$scratch/build-$way
  cmake -S "$scratch/pagefilter/examples/subproject" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAKE_WITH="$way" > "$build.log"
  # Nothing but the library: none of the other parts' dependencies was looked
  # for, and none of their targets or tests exists.
  if grep -E '^(CLI11_DIR|GTest_DIR|pybind11_DIR|SCDOC_EXECUTABLE|Python3_EXECUTABLE|PAGEFILTER_ACL_LIBRARY)[:=]' \
       "$build/CMakeCache.txt"; then
    echo "pagefilter looked for the dependencies of parts it should leave out (above)" >&2
    exit 1
  fi
  targets=$(cmake --build "$build" --target help)
  for absent in pagefilter-cli pagefilter_python manpages lib_tests pagefilter_files; do
    if grep -q "^$absent:" <<<"$targets"; then
      echo "$way: pagefilter's target $absent is part of the including project's build" >&2
      exit 1
    fi
  done
  if grep -qE '^(pagefilter|pagefilter_program_parts):' <<<"$targets"; then
    echo "$way: the file program is part of the including project's build" >&2
    exit 1
  fi
  [[ $(ctest --test-dir "$build" -N) == *"Total Tests: 0"* ]]
  cmake --build "$build" -- --quiet
  for program in page_tool page_tool_c; do
    for page in small large; do
      "$build/$program" < "$scratch/$page/abcx0_" > "$scratch/out"
      cmp "$scratch/out" "$scratch/$page/abcx2_"
    done
    echo "$program: same bytes as the program"
  done
done
