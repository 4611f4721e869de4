#!/usr/bin/env bash
# Builds pagefilter and runs every test (GoogleTest through CTest).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build libgtest-dev libcli11-dev scdoc man-db python3-pytest \
  python3-dev pybind11-dev python3-dask python3-distributed libacl1-dev libattr1-dev acl
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev
