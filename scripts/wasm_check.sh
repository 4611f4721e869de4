#!/usr/bin/env bash
# Tests the npm package and the playground against the native pagefilter-cli:
#   1. the package as a user gets it: the tarball of npm pack installed into
#      a scratch project, its tests (wasm/test/*.test.js) under node --test;
#   2. its TypeScript declarations, checked with TypeScript from npm;
#   3. the playground in headless Chromium (wasm/test/playground_check.py).
#
#   scripts/wasm_check.sh [-- NODE_TEST_ARGS...]
#
# PAGEFILTER_CLI names the native program to compare with; without it, the
# release build's is built. The package and the playground are built first
# (scripts/wasm.sh, in build/wasm).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[[ "${1:-}" == "--" ]] && shift

scripts/deps.sh python3 python3-selenium chromium chromium-driver
scripts/wasm.sh build/wasm
build=$root/build/wasm

if [[ -z "${PAGEFILTER_CLI:-}" ]]; then
  scripts/deps.sh g++ cmake ninja-build libcli11-dev libacl1-dev libattr1-dev
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target pagefilter-cli -- --quiet
  PAGEFILTER_CLI=$root/build/release/bin/pagefilter-cli
fi
PAGEFILTER_CLI=$(realpath "$PAGEFILTER_CLI")
export PAGEFILTER_CLI PAGEFILTER_SOURCE=$root

echo "== the npm package, installed from its tarball, under node --test"
tarball=$(ls "$build"/pagefilter-*.tgz)
project=$build/test-project
rm -rf "$project"
mkdir -p "$project/test"
echo '{ "name": "pagefilter-test-project", "private": true, "type": "module" }' > "$project/package.json"
(cd "$project" && npm install --silent --no-audit --no-fund --no-package-lock "$tarball")
cp wasm/test/*.js "$project/test/"
# The files by name: node 18's --test on a folder named test would also run
# support.js.
(cd "$project" && node --test "$@" test/*.test.js)

echo "== the TypeScript declarations"
wasm/test/typecheck.sh "$build"

echo "== the playground in headless Chromium"
/usr/bin/python3 wasm/test/playground_check.py "$build/playground" "$PAGEFILTER_CLI" "$root/examples/basic/abcx0_"
