#!/usr/bin/env bash
# Tests the npm package and the playground against the native pagefilter-cli,
# in five parts, each of which CTest runs as a test of its own (tests/npm):
#   package     builds them, by the command that docs/javascript.md shows,
#               and checks what `npm publish` would send: only what a user
#               needs (the code, its declarations, README and LICENSE), with
#               no warning, under the MIT licence, for the Node.js versions
#               that `engines` names;
#   node        the package as a user gets it: the tarball of npm pack
#               installed into a scratch project, its tests
#               (wasm/test/*.test.js) under node --test;
#   examples    the JavaScript code blocks of README.md and docs/javascript.md
#               marked for this script, as written, in a project that
#               installed the package;
#   types       its TypeScript declarations, checked with TypeScript from npm;
#   playground  the playground in headless Chromium
#               (wasm/test/playground_check.py).
#
#   scripts/wasm_check.sh [PART...] [-- NODE_TEST_ARGS...]
#
# Without a part, all five in turn. The parts after package take the package
# as it is in build/wasm, and each works in a folder of its own there, so
# that they can run side by side.
#
# PAGEFILTER_CLI names the native program to compare with; without it, the
# release build's is built. The tests read the pages that every form's tests
# share, and the file program's outputs for them, from the set that
# PAGEFILTER_TEST_PAGES names; without it, from test-pages in the command
# line's build tree, made there by CTest's fixture reference_outputs unless
# it is newer than the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

parts=()
while [[ $# -gt 0 && "$1" != "--" ]]; do
  case $1 in
    package | node | examples | types | playground) parts+=("$1") ;;
    *) echo "wasm_check.sh: no part $1 (package, node, examples, types or playground)" >&2; exit 2 ;;
  esac
  shift
done
[[ "${1:-}" == "--" ]] && shift
[[ ${#parts[@]} -gt 0 ]] || parts=(package node examples types playground)

scripts/deps.sh python3 python3-selenium chromium chromium-driver
build=$root/build/wasm
source scripts/cleanup.sh

# The code blocks of README.md and docs/javascript.md marked for this script,
# as files in a scratch folder: NUMBER-WHERE.sh and NUMBER-WHERE.mjs.
documented_blocks() {
  documented=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-wasm-docs-XXXXXX")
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
}

# project: a scratch project in build/wasm/NAME that installed the package's
# tarball.
installed_project() {
  project=$build/$1
  rm -rf "$project"
  mkdir -p "$project"
  echo "{ \"name\": \"pagefilter-$1\", \"private\": true, \"type\": \"module\" }" > "$project/package.json"
  (cd "$project" && npm install --silent --no-audit --no-fund --no-package-lock "$(ls "$build"/pagefilter-*.tgz)")
}

# PAGEFILTER_CLI and PAGEFILTER_TEST_PAGES, and hold_pages: the command that
# holds that set of pages for a command's run, in reference.py's way.
native_reference() {
  if [[ -z "${PAGEFILTER_CLI:-}" ]]; then
    scripts/deps.sh g++ cmake ninja-build libcli11-dev libacl1-dev libattr1-dev
    cmake --preset release >/dev/null
    cmake --build --preset release -j2 --target pagefilter-cli -- --quiet
    PAGEFILTER_CLI=$root/build/release/bin/pagefilter-cli
  fi
  PAGEFILTER_CLI=$(realpath "$PAGEFILTER_CLI")
  if [[ -z "${PAGEFILTER_TEST_PAGES:-}" ]]; then
    local native writer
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
  export PAGEFILTER_CLI PAGEFILTER_TEST_PAGES
  hold_pages=(/usr/bin/python3 "$root/tests/support/reference.py" "$PAGEFILTER_TEST_PAGES")
}

part_package() {
  documented_blocks
  shopt -s nullglob
  local built=false command
  for command in "$documented"/*.sh; do
    bash -euo pipefail "$command"
    built=true
  done
  shopt -u nullglob
  $built || { echo "docs/javascript.md shows no command that builds the package" >&2; exit 1; }

  echo "== npm publish --dry-run"
  # A dry run sends nothing, but without a token for the registry npm warns
  # that publishing needs a login: a placeholder, in a configuration of its
  # own, stands for the publisher's.
  printf '//registry.npmjs.org/:_authToken=dry-run-placeholder\n' > "$build/dry-run.npmrc"
  (cd "$build/package" && npm publish --dry-run --json --userconfig "$build/dry-run.npmrc") \
    > "$build/publish.json" 2> "$build/publish.log"
  if grep -Ei 'warn|err' "$build/publish.log"; then
    echo "npm publish --dry-run warns (above)" >&2
    exit 1
  fi
  node - "$build/publish.json" "$build/package/package.json" <<'NODE'
const { readFileSync } = require('node:fs');
const manifest = JSON.parse(readFileSync(process.argv[3], 'utf8'));
// Newer releases of npm report each package under its name; older ones, the one package alone.
const report = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const published = report.files ? report : report[manifest.name];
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
}

part_node() {
  echo "== the npm package, installed from its tarball, under node --test"
  native_reference
  installed_project test-project
  mkdir -p "$project/test"
  cp wasm/test/*.js "$project/test/"
  # The files by name: node 18's --test on a folder named test would also
  # run support.js.
  (cd "$project" && "${hold_pages[@]}" node --test "${node_test_args[@]}" test/*.test.js)
}

part_examples() {
  echo "== the documented examples, in a project that installed the package"
  documented_blocks
  local example
  installed_project examples-project
  shopt -s nullglob
  for example in "$documented"/*.mjs; do
    cp "$example" "$project/"
    (cd "$project" && node "$(basename "$example")")
    echo "$(basename "$example"): as written, it runs"
  done
  shopt -u nullglob
}

part_types() {
  echo "== the TypeScript declarations"
  wasm/test/typecheck.sh "$build"
}

part_playground() {
  echo "== the playground in headless Chromium"
  native_reference
  "${hold_pages[@]}" /usr/bin/python3 wasm/test/playground_check.py "$build/playground" "$PAGEFILTER_CLI" \
    "$root/examples/basic/abcx0_"
}

node_test_args=("$@")
for part in "${parts[@]}"; do
  "part_$part"
done
