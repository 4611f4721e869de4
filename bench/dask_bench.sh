#!/usr/bin/env bash
# pagefilter.dask.filter_tree on one and on two worker processes, over 2,000
# pages of real HTML (see bench/dask_bench.py).
#   bench/dask_bench.sh [--pages N] [--repeat N]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++ cmake ninja-build python3-dev pybind11-dev libacl1-dev libattr1-dev python3-dask python3-distributed
cmake --preset release >/dev/null
cmake --build --preset release --target pagefilter_python -- --quiet
PYTHONPATH="$PWD/build/release/python" /usr/bin/python3 bench/dask_bench.py "$@"
