#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds examples/embed (the
# examples that docs/library.md and README.md quote) against that installed
# copy twice: found as a CMake package, and with pkg-config; then the
# documented pkg-config command line, as written. Every program built must
# turn the example page, and a page of several blocks made from it, into the
# bytes that the installed pagefilter program writes to abcx2_ in modes 2 and 6.
#   scripts/embed_check.sh [build directory, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
scripts/deps.sh g++ gcc cmake ninja-build pkg-config python3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-embed-XXXXXX")
source scripts/cleanup.sh
at_exit remove_tree "$scratch"

# The code blocks of README.md and docs/library.md marked for this script are
# what is built here: a C or C++ block is an example of examples/embed/ whole,
# or lines of one as they stand there, in order (README.md's excerpt); a
# CMake block's lines are lines of examples/embed/CMakeLists.txt, comments
# aside; a shell block is run as written, at the end.
/usr/bin/python3 - "$scratch/documented.sh" <<'PYTHON'
import pathlib, re, sys
sys.path.insert(0, "tests/docs")
import doc_blocks
examples = {path: path.read_text() for path in sorted(pathlib.Path("examples/embed").iterdir())}
shell = []
for block in doc_blocks.taken("scripts/embed_check.sh", "README.md", "docs/library.md"):
    if block.language in ("c", "cpp"):
        if any(block.text == text for text in examples.values()):
            continue
        lines = [line.strip() for line in block.text.splitlines()]
        assert any(any([line.strip() for line in text.splitlines()][start:start + len(lines)] == lines
                       for start in range(len(text.splitlines())))
                   for text in examples.values()), f"{block.where()} is not code of examples/embed/ as it stands there"
    elif block.language == "cmake":
        lines = {line.strip() for line in examples[pathlib.Path("examples/embed/CMakeLists.txt")].splitlines()}
        for line in block.text.splitlines():
            code = re.sub(r"\s*#.*$", "", line).strip()
            assert not code or code in lines, f"{block.where()} shows {code!r}, which examples/embed/CMakeLists.txt does not hold"
    elif block.language == "sh":
        shell.append(block.text)
    else:
        sys.exit(f"{block.where()}: a {block.language} block, which this script does not take")
assert shell, "no command line to run"
pathlib.Path(sys.argv[1]).write_text("".join(shell))
PYTHON

if [ "$build" = build/release ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target pagefilter pagefilter_static pagefilter_shared -- --quiet

prefix=$scratch/prefix
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for component in program library development; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

# The pages, and what the program makes of them.
source scripts/example_pages.sh
example_pages "$scratch" "$prefix/bin/pagefilter"

for way in cmake pkg-config; do
  echo "== examples/embed found with $way"
  if [ "$way" = cmake ]; then
    found=(-DCMAKE_PREFIX_PATH="$prefix")
  else
    found=()
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
  fi
  cmake -S examples/embed -B "$scratch/build-$way" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPAGEFILTER_FIND_WITH="$way" "${found[@]}" >/dev/null
  cmake --build "$scratch/build-$way" -- --quiet
  for program in "$scratch/build-$way"/filter_stdin_*; do
    libraries=$(ldd "$program")
    if [[ $libraries == *libpagefilter* ]]; then
      # Built against the shared library: it must be the installed one.
      [[ $libraries == *"libpagefilter.so.1 => $libdir/libpagefilter.so.1 "* ]]
    fi
    for page in small large; do
      "$program" < "$scratch/$page/abcx0_" > "$scratch/out"
      cmp "$scratch/out" "$scratch/$page/abcx2_"
    done
    echo "$(basename "$program"): same bytes as the program"
  done
  unset PKG_CONFIG_PATH
done

echo "== the documented command lines, as written"
mkdir "$scratch/by-hand"
cp examples/embed/filter_stdin.c examples/embed/filter_stdin.cpp "$scratch/by-hand/"
(cd "$scratch/by-hand" && PKG_CONFIG_PATH="$libdir/pkgconfig" bash -euo pipefail "$scratch/documented.sh")
for page in small large; do
  LD_LIBRARY_PATH=$libdir "$scratch/by-hand/filter_stdin" < "$scratch/$page/abcx0_" > "$scratch/out"
  cmp "$scratch/out" "$scratch/$page/abcx2_"
done
echo "filter_stdin, built with pkg-config by hand: same bytes as the program"
