#!/bin/sh
# Installs what the application needs, builds the application alone (not the tests and
# benchmarks) into build/, and starts it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVU_BUILD_TESTS=OFF -DKORVU_BUILD_BENCH=OFF
cmake --build "$top/build" -j "$(nproc)" --target korvu
exec "$top/build/src/app/korvu" "$@"
