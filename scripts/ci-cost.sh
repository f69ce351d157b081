#!/bin/sh
# Measures what CI pays for the committed tree: .ci/run itself on a clean clone, on two cores
# and cold (ccache off), as on the smallest fresh machine CI may get (the packages are assumed
# to be installed already). Prints the time of each phase and which parts ran, where the
# build's time went, and the slowest tests.
#
# Usage: scripts/ci-cost.sh [--commit REV] [--cores LIST] [--build-only | --app] [--keep]
#   --commit REV   the commit to measure (default HEAD), to compare two of them
#   --cores LIST   the cores to run on, as taskset takes them (default 0,1)
#   --build-only   configure and build, without running the tests
#   --app          what ./scripts/run.sh builds: the application alone, no tests or benchmarks
#   --keep         keep the clone (its path is printed) instead of removing it
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
commit=HEAD
cores=0,1
tests=yes
app=""
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --commit) commit="$2"; shift 2 ;;
        --cores) cores="$2"; shift 2 ;;
        --build-only) tests=""; shift ;;
        --app) app=yes; tests=""; shift ;;
        --keep) keep=yes; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

# Not under /tmp: the sandbox gives the agent's commands a /tmp of their own, where a sanitized
# program it starts would find neither its suppressions nor its report folder.
cache="${XDG_CACHE_HOME:-$HOME/.cache}"
mkdir -p "$cache"
work=$(mktemp -d "$cache/korvu-ci-cost.XXXXXX")
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
git clone -q "$top" "$work/korvu"
cd "$work/korvu"
git checkout -q "$commit"
jobs=$(taskset -c "$cores" nproc)
on_cores() { CCACHE_DISABLE=1 taskset -c "$cores" "$@"; }
now() { date +%s; }
minutes() { awk -v s="$1" 'BEGIN { printf "%d min %02d s", s / 60, s % 60 }'; }

begin=$(now)
if [ -n "$tests" ]; then
    # The whole of CI: it prints each of its parts' times and which ran.
    status=0
    on_cores /usr/bin/time -f '%U %S' -o "$work/run.cpu" .ci/run >"$work/run.log" 2>&1 ||
        status=$?
    ended=$(now)
    echo "Commit $(git rev-parse --short HEAD), .ci/run on cores $cores, ccache off"
    sed -n '/^On [0-9]* processors:$/,$p' "$work/run.log" | grep -v "^Start testing\|^End testing"
    echo "  processor time: $(tail -n 1 "$work/run.cpu" | awk '{ printf "%.1f min", ($1 + $2) / 60 }')," \
        "$(grep -E 'tests passed|tests failed' "$work/run.log" | head -1)"
    echo "  measured: $(minutes $((ended - begin)))"
    [ "$status" -eq 0 ] || echo "  CI failed: $work/run.log"
else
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
    on_cores /usr/bin/time -f '%U %S' -o "$work/build.cpu" cmake --build build -j "$jobs" \
        $target >"$work/build.log"
    built=$(now)
    echo "Commit $(git rev-parse --short HEAD), on cores $cores ($jobs jobs), ccache off"
    echo "  configure  $(minutes $((configured - begin)))"
    echo "  build      $(minutes $((built - configured)))  (processor time: $(awk '{ printf "%.1f min", ($1 + $2) / 60 }' "$work/build.cpu"))"
fi
echo "  build folder $(du -sh build | cut -f1)"
echo
python3 "$top/scripts/build-cost.py" build
if [ -n "$tests" ]; then
    echo
    echo "Slowest tests:"
    grep -E 'Test +#[0-9]+:.* sec' "$work/run.log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec.*/\2 \1/' |
        sort -rn | head -15 | awk '{ printf "  %7.1f s  %s\n", $1, $2 }'
fi
[ -z "$keep" ] || echo "The clone is kept in $work"
