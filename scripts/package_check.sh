#!/usr/bin/env bash
# Builds the Debian packages (the program, the shared library, the
# development files and the Python module), unpacks them into a scratch root (no system change),
# checks what each holds (the licence among it, which lintian reads too), and
# runs the unpacked program on the bundled example: its files must be those
# of the program just built.
#   scripts/package_check.sh [build directory, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
scripts/deps.sh g++ cmake ninja-build dpkg-dev lintian python3-dev pybind11-dev libcli11-dev scdoc libacl1-dev libattr1-dev
if [ "$build" = build/release ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" -- --quiet
build=$(cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
libdir=usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
# Debian keeps the library in its multiarch directory.
[ "$libdir" = "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ]
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-deb-XXXXXX")
source scripts/cleanup.sh
at_exit remove_tree "$scratch"
for package in pagefilter libpagefilter1 libpagefilter-dev python3-pagefilter; do
  deb=$(ls "$build"/${package}_*.deb)
  echo "built $deb"
  dpkg-deb --field "$deb" Package Version Architecture Depends
  dpkg -x "$deb" "$scratch/root"
done
root=$scratch/root
# Every package carries the licence in Debian's machine-readable copyright
# file, and lintian, which reads it, finds nothing to say about it (nor about
# a licence anywhere); its errors and warnings about the rest are shown.
for package in pagefilter libpagefilter1 libpagefilter-dev python3-pagefilter; do
  copyright=$root/usr/share/doc/$package/copyright
  grep -qx 'License: MIT' "$copyright"
  grep -q 'Permission is hereby granted, free of charge' "$copyright"
done
lintian --tag-display-limit 0 --display-info --pedantic "$build"/*.deb > "$scratch/lintian" 2>&1 || true
if grep -Ei 'copyright|licen[cs]e' "$scratch/lintian"; then
  echo "lintian finds fault with the licence or the copyright files (above)" >&2
  exit 1
fi
grep -E '^[EW]: ' "$scratch/lintian" | sed 's/^/lintian: /' || true
test -x "$root/usr/bin/pagefilter" -a -x "$root/usr/bin/pagefilter-cli"
# Manual pages compressed, as Debian policy asks.
test -f "$root/usr/share/man/man1/pagefilter.1.gz" -a -f "$root/usr/share/man/man1/pagefilter-cli.1.gz"
gzip -t "$root/usr/share/man/man1/pagefilter.1.gz" "$root/usr/share/man/man1/pagefilter-cli.1.gz"
# The programs are linked statically, so their package depends on nothing; a
# dynamic program here would need the Depends that dpkg-shlibdeps gives.
for program in "$root"/usr/bin/*; do
  if readelf -d "$program" 2>/dev/null | grep -q NEEDED; then
    echo "$program is linked dynamically" >&2
    exit 1
  fi
done
test -f "$root/usr/share/doc/pagefilter/README.md" -a -f "$root/usr/share/doc/pagefilter/docs/file-program.md"
test -f "$root/$libdir/libpagefilter.so.$version" -a -L "$root/$libdir/libpagefilter.so.1"
test -L "$root/$libdir/libpagefilter.so" -a -f "$root/$libdir/libpagefilter.a"
for header in pagefilter.h pagefilter.hpp export.h modes.h version.h; do test -f "$root/usr/include/pagefilter/$header"; done
test -f "$root/$libdir/cmake/pagefilter/pagefilterConfig.cmake"
test -f "$root/$libdir/pkgconfig/pagefilter.pc"
# The shared library's name is its soname, and it belongs to the library
# package; the development package needs that package at this version.
[[ $(objdump -p "$root/$libdir/libpagefilter.so.$version") =~ SONAME\ +libpagefilter\.so\.1$'\n' ]]
library=$(dpkg-deb --contents "$build"/libpagefilter1_*.deb)
[[ $library == *libpagefilter.so.$version* && $library != *include/* ]]
[[ $(dpkg-deb --field "$build"/libpagefilter-dev_*.deb Depends) == *"libpagefilter1 (= $version)"* ]]

for side in built installed; do
  mkdir "$scratch/$side"
  cp examples/basic/* "$scratch/$side/"
done
(cd "$scratch/built" && "$build/bin/pagefilter")
(cd "$scratch/installed" && "$root/usr/bin/pagefilter")
for file in abcx1_ abcx2_ eflag.ini; do
  cmp "$scratch/built/$file" "$scratch/installed/$file"
done
# The unpacked command line gives the same page from standard input.
"$root/usr/bin/pagefilter-cli" -w "$(sed -n 1p examples/basic/config.ini)" -b "$(sed -n 2p examples/basic/config.ini)" \
  < examples/basic/abcx0_ | cmp - "$scratch/built/abcx2_"
# The Python module, imported from the unpacked package, gives the program's
# result for the example page in its modes.
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 - examples/basic "$scratch/built/abcx2_" <<'PYTHON'
import os, pathlib, sys
import pagefilter
example, expected = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_bytes()
assert pagefilter.__file__.startswith(os.environ["PYTHONPATH"]), pagefilter.__file__
whitespace, body = map(int, (example / "config.ini").read_text().split()[:2])
sys.exit(pagefilter.filter((example / "abcx0_").read_bytes(), whitespace, body) != expected)
PYTHON
echo "the unpacked packages hold what they should, and the program gives the same files as the build"
