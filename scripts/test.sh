#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
cd "$top/build"
# Two tests a processor: most of them wait (a page's settle time, a server, the bus, a window's
# frames) far more than they compute, and one a processor left over a third of the processors idle.
ctest -j "$(($(nproc) * 2))" --output-on-failure --timeout 300 "$@"
