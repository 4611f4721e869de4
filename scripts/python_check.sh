#!/usr/bin/env bash
# The Python package as its users install it, from a fresh copy of the source
# and without the network (pyproject.toml's backend needs nothing from an
# index), with the commands of docs/installing.md as written (its blocks
# marked for this script):
#   1. `pip install .` into a new virtual environment;
#   2. `python3 -m build --wheel --no-isolation`: the wheel holds the compiled
#      module (the library linked in), its type stubs and the licence, with
#      the project's version;
#   3. that wheel installed into another new virtual environment, where the
#      module's tests (tests/python) and the example of python/README.md run
#      against it, not against a build tree.
#
#   scripts/python_check.sh
#
# The tests hold the module to the programs named by PAGEFILTER,
# PAGEFILTER_CLI and PAGEFILTER_PAUSE_SHIM, on the shared pages and outputs
# that PAGEFILTER_TEST_PAGES names; without them, the dev build's are built,
# and its set of pages made by CTest's fixture.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake ninja-build python3-dev python3-venv python3-pip pybind11-dev python3-build \
  python3-pytest python3-dask python3-distributed libacl1-dev libattr1-dev libcli11-dev
if [[ -z "${PAGEFILTER:-}" ]]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target pagefilter pagefilter-cli pagefilter_pause_shim pagefilter_test_pages -- --quiet
  ctest --preset dev -R '^reference_outputs$' >/dev/null
  PAGEFILTER=$root/build/dev/bin/pagefilter
  PAGEFILTER_CLI=$root/build/dev/bin/pagefilter-cli
  PAGEFILTER_PAUSE_SHIM=$(find "$root/build/dev" -name pagefilter_pause_shim.so -print -quit)
fi
export PAGEFILTER PAGEFILTER_CLI PAGEFILTER_PAUSE_SHIM PAGEFILTER_SOURCE_DIR=$root
version=$(sed -n 's/^project(pagefilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagefilter-python-XXXXXX")
source scripts/cleanup.sh
source scripts/fresh_copy.sh
at_exit remove_tree "$scratch"
fresh_copy "$scratch/pagefilter"
# Nothing may come from an index: pip is told there is none.
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

# The commands of docs/installing.md that this script runs, one a line, and a
# command among them (its line that holds $1, without the comment), run in
# the fresh copy with Debian's python3 first on the path. Every line must be
# run: a command shown and not run is reported at the end.
tests/docs/doc_blocks.py take scripts/python_check.sh docs/installing.md | tr '\0' '\n' |
  sed 's/ *#.*$//' | grep -v '^ *$' > "$scratch/commands"
documented_command() {
  local line
  line=$(grep -m1 -F -- "$1" "$scratch/commands") ||
    { echo "docs/installing.md shows no command with '$1'" >&2; return 1; }
  echo "\$ $line"
  echo "$line" >> "$scratch/commands.run"
  (cd "$scratch/pagefilter" && PATH=/usr/bin:$PATH eval "$line") > "$scratch/command.log" 2>&1 ||
    { cat "$scratch/command.log" >&2; return 1; }
}

echo "== pip install . (a new virtual environment)"
documented_command 'pip install .'
"$scratch/pagefilter/venv/bin/python" - "$scratch/pagefilter/venv" <<'PYTHON'
import sys
import pagefilter
assert pagefilter.__file__.startswith(sys.argv[1]), pagefilter.__file__
assert pagefilter.filter(b"<body>\na  b\t<!-- c -->\n") == b"<body>\na b"
PYTHON

echo "== python3 -m build --wheel --no-isolation"
documented_command 'python3 -m build --wheel'
wheel=$(ls "$scratch"/pagefilter/dist/pagefilter-"$version"-cp3*-*.whl)
echo "$(basename "$wheel")"
/usr/bin/python3 - "$wheel" "$version" <<'PYTHON'
import sys, zipfile
wheel, version = sys.argv[1:]
names = zipfile.ZipFile(wheel).namelist()
info = f"pagefilter-{version}.dist-info"
for wanted in ["pagefilter/__init__.py", "pagefilter/dask.py", "pagefilter/_pagefilter.pyi", "pagefilter/py.typed",
               f"{info}/METADATA", f"{info}/LICENSE", f"{info}/RECORD", f"{info}/WHEEL"]:
    assert wanted in names, (wanted, names)
assert [name for name in names if name.startswith("pagefilter/_pagefilter.") and name.endswith(".so")], names
metadata = zipfile.ZipFile(wheel).read(f"{info}/METADATA").decode()
for line in [f"Version: {version}", "License: MIT", "Classifier: License :: OSI Approved :: MIT License"]:
    assert line in metadata.splitlines(), (line, metadata)
PYTHON

echo "== python3 -m build --sdist --no-isolation"
# The source archive holds the source and its metadata, not what the runs
# above left in the tree.
(cd "$scratch/pagefilter" && /usr/bin/python3 -m build --sdist --no-isolation --outdir "$scratch/sdist" >/dev/null)
/usr/bin/python3 - "$scratch"/sdist/pagefilter-"$version".tar.gz "$version" <<'PYTHON'
import sys, tarfile
sdist, version = sys.argv[1:]
names = {name.split("/", 1)[1] for name in tarfile.open(sdist).getnames()}
for wanted in ["pyproject.toml", "CMakeLists.txt", "LICENSE", "PKG-INFO", "python/src/module.cpp",
               "python/backend/pagefilter_backend.py", "src/lib/filter.cpp"]:
    assert wanted in names, wanted
left = sorted(name for name in names if name.split("/")[0] in ("build", "dist", "venv"))
assert not left, left[:5]
PYTHON

echo "== the wheel's tests, in another new virtual environment"
# Debian's pytest and Dask from the system; pagefilter from the wheel alone.
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv-wheel"
"$scratch/venv-wheel/bin/pip" install --quiet "$wheel"
site=$("$scratch/venv-wheel/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
"$scratch/venv-wheel/bin/python" - "$site" "$version" <<'PYTHON'
import importlib.metadata, pathlib, subprocess, sys
import pagefilter, pagefilter._pagefilter
site, version = sys.argv[1:]
assert pagefilter.__file__.startswith(site), pagefilter.__file__
assert pagefilter.__version__ == importlib.metadata.version("pagefilter") == version
# The library is linked in: the module needs no libpagefilter.so.
assert "libpagefilter" not in subprocess.run(["ldd", pagefilter._pagefilter.__file__], capture_output=True,
                                             text=True, check=True).stdout
PYTHON
# python/README.md's example, as written.
/usr/bin/python3 - python/README.md > "$scratch/readme_example.py" <<'PYTHON'
import re, sys
print("\n".join(re.findall(r"```python\n(.*?)```", open(sys.argv[1]).read(), re.S)))
PYTHON
(cd "$scratch" && "$scratch/venv-wheel/bin/python" readme_example.py)
(cd "$scratch" && "$scratch/venv-wheel/bin/python" -m pytest -q -p no:cacheprovider "$scratch/pagefilter/tests/python")
if ! cmp -s <(sort -u "$scratch/commands") <(sort -u "$scratch/commands.run"); then
  echo "docs/installing.md shows commands for this script that it does not run:" >&2
  comm -23 <(sort -u "$scratch/commands") <(sort -u "$scratch/commands.run") >&2
  exit 1
fi
echo "the package installs with pip and as a wheel, and its tests pass against the wheel"
