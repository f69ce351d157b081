#!/bin/sh
# Measures what CI pays for the committed tree: a clean clone configured, built and tested on
# two cores, cold (ccache off), as .ci/run does on a fresh machine (the packages are assumed to
# be installed already). Prints the time of each phase, where the build's time went, and the
# slowest tests.
#
# Usage: scripts/ci-cost.sh [--commit REV] [--cores LIST] [--build-only | --app] [--sanitize] [--keep]
#   --commit REV   the commit to measure (default HEAD), to compare two of them
#   --cores LIST   the cores to run on, as taskset takes them (default 0,1)
#   --build-only   configure and build, without running the tests
#   --app          what ./scripts/run.sh builds: the application alone, no tests or benchmarks
#   --sanitize     then also what CI adds after the tests: scripts/sanitize.sh --ci
#   --keep         keep the clone (its path is printed) instead of removing it
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
commit=HEAD
cores=0,1
tests=yes
app=""
sanitize=""
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --commit) commit="$2"; shift 2 ;;
        --cores) cores="$2"; shift 2 ;;
        --build-only) tests=""; shift ;;
        --app) app=yes; tests=""; shift ;;
        --sanitize) sanitize=yes; shift ;;
        --keep) keep=yes; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvu-ci-cost.XXXXXX")
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
git clone -q "$top" "$work/korvu"
cd "$work/korvu"
git checkout -q "$commit"
jobs=$(taskset -c "$cores" nproc)
on_cores() { CCACHE_DISABLE=1 taskset -c "$cores" "$@"; }
now() { date +%s; }
minutes() { awk -v s="$1" 'BEGIN { printf "%d min %02d s", s / 60, s % 60 }'; }

begin=$(now)
if [ -n "$app" ]; then
    options="-DKORVU_BUILD_TESTS=OFF -DKORVU_BUILD_BENCH=OFF"
    target="--target korvu"
else
    options="-DKORVU_BUILD_TESTS=ON -DKORVU_BUILD_BENCH=ON"
    target=""
fi
# shellcheck disable=SC2086
on_cores cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $options \
    >"$work/configure.log"
configured=$(now)
# The build's processor time tells the work apart from what other load on the machine cost.
# shellcheck disable=SC2086
on_cores /usr/bin/time -f '%U %S' -o "$work/build.cpu" cmake --build build -j "$jobs" $target \
    >"$work/build.log"
built=$(now)
if [ -n "$tests" ]; then
    status=0
    (cd build && on_cores ctest -j "$jobs" --timeout 300 >"$work/ctest.log" 2>&1) || status=$?
fi
tested=$(now)
if [ -n "$sanitize" ]; then
    sanitize_status=0
    on_cores /usr/bin/time -f '%U %S' -o "$work/sanitize.cpu" scripts/sanitize.sh --ci \
        --jobs "$jobs" >"$work/sanitize.log" 2>&1 || sanitize_status=$?
fi
sanitized=$(now)

echo "Commit $(git rev-parse --short HEAD), on cores $cores ($jobs jobs), ccache off"
echo "  configure  $(minutes $((configured - begin)))"
echo "  build      $(minutes $((built - configured)))  (processor time: $(awk '{ printf "%.1f min", ($1 + $2) / 60 }' "$work/build.cpu"))"
if [ -n "$tests" ]; then
    echo "  tests      $(minutes $((tested - built)))  ($(grep -E 'tests passed|tests failed' "$work/ctest.log"))"
fi
if [ -n "$sanitize" ]; then
    echo "  sanitizer  $(minutes $((sanitized - tested)))  (processor time: $(awk '{ printf "%.1f min", ($1 + $2) / 60 }' "$work/sanitize.cpu"); $(grep -E 'tests passed|tests failed' "$work/sanitize.log" | tail -1))"
    [ "$sanitize_status" -eq 0 ] || echo "  the sanitizer run failed: $work/sanitize.log"
fi
echo "  in all     $(minutes $((sanitized - begin)))"
echo "  build folder $(du -sh build | cut -f1)"
echo
python3 "$top/scripts/build-cost.py" build
if [ -n "$tests" ]; then
    echo
    echo "Slowest tests:"
    grep -E 'Test +#[0-9]+:' "$work/ctest.log" |
        sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec.*/\2 \1/' | sort -rn | head -15 |
        awk '{ printf "  %7.1f s  %s\n", $1, $2 }'
    [ "$status" -eq 0 ] || { echo; echo "Some tests failed: $work/ctest.log"; }
fi
[ -z "$keep" ] || echo "The clone is kept in $work"
