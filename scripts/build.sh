#!/bin/sh
# Installs what is missing, then configures and builds everything (application, tests,
# benchmarks) into build/.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --tests
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVU_BUILD_TESTS=ON -DKORVU_BUILD_BENCH=ON
cmake --build "$top/build" -j "$(nproc)"
