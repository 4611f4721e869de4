#!/usr/bin/env bash
# Builds pagefilter and runs it on a scratch copy of examples/basic, then
# shows what it wrote (tabs as ^I, CR as ^M, line ends as $).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build libgtest-dev
cmake --preset release >/dev/null
cmake --build --preset release -- --quiet

work=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-example-XXXXXX")
cp examples/basic/* "$work"/
status=0
(cd "$work" && "$OLDPWD/build/release/bin/pagefilter") || status=$?

echo "pagefilter ran in $work"
echo "exit code: $status    eflag.ini: $(cat "$work/eflag.ini")"
echo "config.ini (whitespace mode, body mode): $(tr '\n' ' ' < "$work/config.ini")"
for file in abcx0_ abcx1_ abcx2_; do
  echo
  echo "== $file ($(wc -c < "$work/$file") bytes)"
  cat -A "$work/$file"
  echo
done
