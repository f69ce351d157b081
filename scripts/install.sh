#!/bin/sh
# Builds the application with the tests off, in a build folder of its own (build-install/),
# and installs that tree: ./scripts/install.sh [prefix] [CMake options, such as
# -DKORVU_UPDATE_PUBKEY=<key>]. The prefix defaults to ~/.local/opt/korvu. A build with the
# tests on (scripts/test.sh's build/) takes the update key from the environment, so a tree
# meant to update itself never comes from it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# An option where the prefix goes would be taken for a folder, and found out only after a whole
# build: refused before anything starts.
case "${1:-}" in
-*)
    echo "install.sh: the first argument is the install folder, not an option: $1" >&2
    echo "Give the folder first, then the options:" >&2
    echo "  $0 \"\$HOME/.local/opt/korvu\" $*" >&2
    exit 2
    ;;
esac
prefix=${1:-$HOME/.local/opt/korvu}
[ $# -gt 0 ] && shift
"$top/scripts/install-deps.sh"
# The options given come first, so that none turns the tests back on.
cmake -S "$top" -B "$top/build-install" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
    -DKORVU_BUILD_TESTS=OFF -DKORVU_BUILD_BENCH=OFF
cmake --build "$top/build-install" -j "$(nproc)"
cmake --install "$top/build-install" --prefix "$prefix"
