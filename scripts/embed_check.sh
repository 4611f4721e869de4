#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds examples/embed (the
# examples that README.md quotes) against that installed copy twice: found as a CMake package, and with pkg-config.
# Every program built must turn the example page, and a page of several
# blocks made from it, into the bytes that the installed pagefilter program
# writes to abcx2_ in modes 2 and 6.
#   scripts/embed_check.sh [build directory, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
scripts/deps.sh g++ gcc cmake ninja-build pkg-config python3

# The README quotes both examples whole: what it shows is what is built here.
for example in examples/embed/filter_stdin.cpp examples/embed/filter_stdin.c; do
  /usr/bin/python3 -c 'import sys; sys.exit(open(sys.argv[2]).read() not in open(sys.argv[1]).read())' \
    README.md "$example" || { echo "README.md does not quote $example as it is" >&2; exit 1; }
done
if [ "$build" = build/release ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target pagefilter pagefilter_static pagefilter_shared -- --quiet

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-embed-XXXXXX")
source scripts/cleanup.sh
at_exit remove_tree "$scratch"
prefix=$scratch/prefix
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for component in program library development; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

# The pages, and what the program makes of them.
for page in small large; do
  mkdir "$scratch/$page"
  printf '2\n6\n' > "$scratch/$page/config.ini"
done
cp examples/basic/abcx0_ "$scratch/small/abcx0_"
for _ in $(seq 600); do cat examples/basic/abcx0_; done > "$scratch/large/abcx0_"
for page in small large; do
  (cd "$scratch/$page" && "$prefix/bin/pagefilter")
done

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
