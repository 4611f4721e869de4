#!/usr/bin/env bash
# Builds pagefilter and runs every test through CTest: GoogleTest's, pages
# rendered in headless Chromium (real ones from Debian's documentation among
# them), the Python module's, and the npm package's and the playground's
# against the command line just built (the parts of scripts/wasm_check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build libgtest-dev libcli11-dev scdoc man-db python3-pytest \
  python3-dev pybind11-dev python3-dask python3-distributed libacl1-dev libattr1-dev acl \
  chromium chromium-driver python3-selenium python3-pil fonts-dejavu-core bzip2-doc gettext-doc nodejs-doc nodejs npm emscripten
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev
