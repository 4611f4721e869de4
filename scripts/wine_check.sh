#!/usr/bin/env bash
# Builds pagefilter for Linux and, with mingw-w64, for Windows, then runs both
# side by side (the .exe under wine) on the same working directories: every
# mode pair on pages with CR LF, lone CR, 0x1A, 0x00 and bytes above 0x7F at
# sizes around the block boundaries, plus a missing config.ini and a missing
# stage input, and stage inputs that are directories. Every output file and
# the exit code must be identical; what differs is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cleanup.sh

scripts/deps.sh g++ cmake ninja-build python3 wine64 g++-mingw-w64-x86-64-posix
cmake --preset release >/dev/null
cmake --build --preset release --target pagefilter -- --quiet
cmake --preset windows >/dev/null
cmake --build --preset windows -- --quiet
linux=$PWD/build/release/bin/pagefilter
windows=$PWD/build/windows/bin/pagefilter.exe

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-wine-XXXXXX")
at_exit remove_tree "$scratch"
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# The prefix's wine server lingers after the last wine process and writes
# its registry into the prefix when it goes: stop it, and wait until it has
# gone, before the prefix is removed.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
at_exit "$wineserver" -w
at_exit "$wineserver" -k
"$wine" wineboot --init >/dev/null 2>&1 || true

# A page whose every line holds something a text-mode port would break.
/usr/bin/python3 - "$scratch/pages" <<'PY'
import os, sys
out = sys.argv[1]
os.makedirs(out)
head = b"<html>\t<head><!-- head\r\ncomment --></head>\r\n<BODY class=x>\r\n"
lines = [b"  text  with\tspaces and tabs\r\n", b"ctrl-z \x1a here\r\n", b"lone CR\rnext",
         b"nul \x00 byte\n", b"high \xe9\xff\xa0 bytes <!-- a\r\ncomment -->\r\n",
         b"<p>" + b"x" * 290 + b"</p>\r\n", b"\r\n\r\n", b"<!-x <!y <z\n"]
body = b""
i = 0
while len(body) < 400003:
    body += lines[i % len(lines)]
    i += 1
for size in (199999, 200000, 200001, 400003):
    with open(os.path.join(out, str(size)), "wb") as f:
        f.write((head + body)[:size])
PY

failures=0
runs=0
# compare NAME CONFIG-OR-"none" PAGE-OR-"none" [FILE-LAID-AS-A-DIRECTORY]
compare() {
  local name=$1 config=$2 page=$3 directory=${4:-} side
  for side in linux windows; do
    mkdir -p "$scratch/$name/$side"
    [ "$config" = none ] || printf "$config" > "$scratch/$name/$side/config.ini"
    if [ "$page" != none ]; then
      cp "$page" "$scratch/$name/$side/abcx0_"
      cp "$page" "$scratch/$name/$side/abcx1_"  # read as it lies when the whitespace stage is skipped
      echo "earlier output" > "$scratch/$name/$side/abcx2_"
    fi
    if [ -n "$directory" ]; then
      rm -f "$scratch/$name/$side/$directory"
      mkdir "$scratch/$name/$side/$directory"
    fi
  done
  local linuxStatus=0 windowsStatus=0
  (cd "$scratch/$name/linux" && "$linux" >/dev/null 2>&1) || linuxStatus=$?
  (cd "$scratch/$name/windows" && "$wine" "$windows" >/dev/null 2>&1) || windowsStatus=$?
  runs=$((runs + 1))
  local problems=""
  [ "$linuxStatus" = "$windowsStatus" ] || problems+=" exit code $linuxStatus vs $windowsStatus;"
  for file in abcx1_ abcx2_ eflag.ini; do
    local a=$scratch/$name/linux/$file b=$scratch/$name/windows/$file
    if [ -d "$a" ] && [ -d "$b" ]; then
      continue
    elif [ -e "$a" ] || [ -e "$b" ]; then
      cmp -s "$a" "$b" 2>/dev/null || problems+=" $file: $(cmp "$a" "$b" 2>&1 | head -1 || true);"
    fi
  done
  if [ -n "$problems" ]; then
    echo "DIFFERS $name:$problems"
    failures=$((failures + 1))
  fi
  rm -rf "${scratch:?}/$name"
}

for size in 199999 200000 200001 400003; do
  for whitespace in 0 1 2 3; do
    for body in 4 5 6 7; do
      compare "size$size-$whitespace-$body" "$whitespace\r\n$body\r\n" "$scratch/pages/$size"
    done
  done
done
compare "no-config" none "$scratch/pages/200001"
compare "no-page" "2\n6\n" none
compare "modes-that-select-nothing" "9\n8\n" "$scratch/pages/199999"
for modes in "2\n6\n" "8\n6\n"; do
  compare "abcx0_-a-directory" "$modes" "$scratch/pages/200001" abcx0_
done
for modes in "3\n6\n" "3\n9\n"; do
  compare "abcx1_-a-directory" "$modes" "$scratch/pages/200001" abcx1_
done

echo "$((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
