#!/usr/bin/env bash
# Tests the npm package and the playground against the native pagefilter-cli:
#   1. what `npm publish` would send: only what a user needs (the code, its
#      declarations, README and LICENSE), with no warning, under the MIT
#      licence, for the Node.js versions that `engines` names;
#   2. the package as a user gets it: the tarball of npm pack installed into
#      a scratch project, its tests (wasm/test/*.test.js) under node --test;
#   3. its TypeScript declarations, checked with TypeScript from npm;
#   4. the playground in headless Chromium (wasm/test/playground_check.py);
#   5. the code blocks of README.md and docs/javascript.md marked for this
#      script, as written: the command that builds the package first, and
#      each JavaScript example in the project that installed it.
#
#   scripts/wasm_check.sh [-- NODE_TEST_ARGS...]
#
# PAGEFILTER_CLI names the native program to compare with; without it, the
# release build's is built. The tests read the pages that every form's tests
# share, and the file program's outputs for them, from the set that
# PAGEFILTER_TEST_PAGES names; without it, from test-pages in the command
# line's build tree, made there by CTest's fixture reference_outputs unless
# it is newer than the programs. The package and the playground are built
# first, in build/wasm, by the command that docs/javascript.md shows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[[ "${1:-}" == "--" ]] && shift

scripts/deps.sh python3 python3-selenium chromium chromium-driver
build=$root/build/wasm
documented=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-wasm-docs-XXXXXX")
source scripts/cleanup.sh
at_exit remove_tree "$documented"
/usr/bin/python3 - "$documented" <<'PYTHON'
import pathlib, sys
sys.path.insert(0, "tests/docs")
import doc_blocks
out = pathlib.Path(sys.argv[1])
for number, block in enumerate(doc_blocks.taken("scripts/wasm_check.sh", "README.md", "docs/javascript.md")):
    if block.language not in ("sh", "js"):
        sys.exit(f"{block.where()}: a {block.language} block, which this script does not take")
    name = f"{number}-{block.where().replace('/', '-').replace(':', '-')}.{'sh' if block.language == 'sh' else 'mjs'}"
    (out / name).write_text(block.text)
PYTHON
shopt -s nullglob
built=false
for command in "$documented"/*.sh; do
  bash -euo pipefail "$command"
  built=true
done
$built || { echo "docs/javascript.md shows no command that builds the package" >&2; exit 1; }

if [[ -z "${PAGEFILTER_CLI:-}" ]]; then
  scripts/deps.sh g++ cmake ninja-build libcli11-dev libacl1-dev libattr1-dev
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target pagefilter-cli -- --quiet
  PAGEFILTER_CLI=$root/build/release/bin/pagefilter-cli
fi
PAGEFILTER_CLI=$(realpath "$PAGEFILTER_CLI")
if [[ -z "${PAGEFILTER_TEST_PAGES:-}" ]]; then
  native=$(dirname "$(dirname "$PAGEFILTER_CLI")")
  PAGEFILTER_TEST_PAGES=$native/test-pages
  writer=$native/tests/support/pagefilter_test_pages
  if ! [[ -e $PAGEFILTER_TEST_PAGES/outputs && $PAGEFILTER_TEST_PAGES/outputs -nt $native/bin/pagefilter &&
          $PAGEFILTER_TEST_PAGES/outputs -nt $writer ]]; then
    scripts/deps.sh python3
    cmake --build "$native" -j2 --target pagefilter pagefilter_test_pages -- --quiet
    ctest --test-dir "$native" -R '^reference_outputs$' --output-on-failure
  fi
fi
export PAGEFILTER_CLI
# The set held for the tests' run, in reference.py's way; the tests read it
# from the directory that PAGEFILTER_TEST_PAGES then names.
hold_pages=(/usr/bin/python3 "$root/tests/support/reference.py" "$PAGEFILTER_TEST_PAGES")

echo "== npm publish --dry-run"
# A dry run sends nothing, but without a token for the registry npm warns
# that publishing needs a login: a placeholder, in a configuration of its own,
# stands for the publisher's.
printf '//registry.npmjs.org/:_authToken=dry-run-placeholder\n' > "$build/dry-run.npmrc"
(cd "$build/package" && npm publish --dry-run --json --userconfig "$build/dry-run.npmrc") \
  > "$build/publish.json" 2> "$build/publish.log"
if grep -Ei 'warn|err' "$build/publish.log"; then
  echo "npm publish --dry-run warns (above)" >&2
  exit 1
fi
node - "$build/publish.json" "$build/package/package.json" <<'NODE'
const { readFileSync } = require('node:fs');
const published = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const manifest = JSON.parse(readFileSync(process.argv[3], 'utf8'));
const files = published.files.map((file) => file.path).sort();
const wanted = ['LICENSE', 'README.md', 'index.d.ts', 'index.js', 'lib/constants.d.ts', 'lib/constants.js', 'lib/core.js',
  'lib/instance.js', 'lib/module.js', 'package.json', 'stream.d.ts', 'stream.js'];
if (JSON.stringify(files) !== JSON.stringify(wanted)) throw new Error(`the package holds ${files}, not ${wanted}`);
if (manifest.license !== 'MIT') throw new Error(`license ${manifest.license}`);
const lowest = /^>=(\d+)\.\d+\.\d+$/.exec(manifest.engines?.node ?? '');
if (!lowest || Number(process.versions.node.split('.')[0]) < Number(lowest[1])) {
  throw new Error(`engines.node ${manifest.engines?.node} does not take the Node.js ${process.version} that the tests run on`);
}
console.log(`${published.filename}: ${files.length} files, ${published.size} bytes, MIT, Node.js ${manifest.engines.node}`);
NODE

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
(cd "$project" && "${hold_pages[@]}" node --test "$@" test/*.test.js)

echo "== the documented examples, in the project that installed the package"
for example in "$documented"/*.mjs; do
  cp "$example" "$project/"
  (cd "$project" && node "$(basename "$example")")
  echo "$(basename "$example"): as written, it runs"
done

echo "== the TypeScript declarations"
wasm/test/typecheck.sh "$build"

echo "== the playground in headless Chromium"
"${hold_pages[@]}" /usr/bin/python3 wasm/test/playground_check.py "$build/playground" "$PAGEFILTER_CLI" \
  "$root/examples/basic/abcx0_"
