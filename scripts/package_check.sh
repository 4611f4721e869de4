#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root (no system
# change), and runs the unpacked program on the bundled example: its files
# must be those of the program just built.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build dpkg-dev
cmake --preset release >/dev/null
cmake --build --preset release --target pagefilter >/dev/null
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls build/release/pagefilter_*.deb)
echo "built $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
test -x "$scratch/root/usr/bin/pagefilter"
test -f "$scratch/root/usr/share/doc/pagefilter/README.md"

for side in built installed; do
  mkdir "$scratch/$side"
  cp examples/basic/* "$scratch/$side/"
done
(cd "$scratch/built" && "$OLDPWD/build/release/src/pagefilter")
(cd "$scratch/installed" && "$scratch/root/usr/bin/pagefilter")
for file in abcx1_ abcx2_ eflag.ini; do
  cmp "$scratch/built/$file" "$scratch/installed/$file"
done
echo "the unpacked package runs and gives the same files as the build"
