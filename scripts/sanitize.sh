#!/bin/sh
# Builds Korvu with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ and runs
# the tests under them. Fails when a test fails or when any process of the run, a test program or
# a program it started, wrote a sanitizer report (each report is printed at the end).
#
# Usage: scripts/sanitize.sh [--ci | --all] [--build-only] [--jobs N] [ctest options...]
#   --ci          only the libraries that run coroutines and their tests: core, platform, store,
#                 models, the MCP client, agent, engine and the mail engine (what CI runs)
#   --all         every target and every test CTest knows, the window's, the views' and the
#                 program's too, in build-sanitize-all/: a folder of its own, so that this long
#                 run and CI's smaller build never rebuild each other
#   --build-only  configure and build, without running the tests
#   --leaks       also look for memory still held when each process ends (slower: about a second
#                 of processor time a process, and Qt objects whose deletion was still pending
#                 when a test ended are reported; scripts/sanitize/lsan.supp lists Qt's own)
#   --jobs N      compile and test jobs (default: the number of processors)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-sanitize"
folders=""
tests=yes
leaks=0
jobs=$(nproc)
while [ $# -gt 0 ]; do
    case "$1" in
        --ci) folders="core;platform;store;models;backends/mcp;agent;engine;mail"; shift ;;
        --all) folders=""; build="$top/build-sanitize-all"; shift ;;
        --build-only) tests=""; shift ;;
        --leaks) leaks=1; shift ;;
        --jobs) jobs="$2"; shift 2 ;;
        *) break ;;
    esac
done

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVU_SANITIZE=ON \
    -DKORVU_BUILD_TESTS=ON -DKORVU_BUILD_BENCH=OFF "-DKORVU_TEST_FOLDERS=$folders" >/dev/null
started=$(date +%s)
if [ -n "$folders" ]; then
    # The test folders' targets and what they link, not the window or its views.
    cmake --build "$build" -j "$jobs" --target tests/all
else
    cmake --build "$build" -j "$jobs"
fi

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
supp="$top/scripts/sanitize"
# A memory fault or a leak is written to a file of its own, one per process: a report of a
# program that a test started is seen even when that test does not look at how the program
# ended. Undefined behaviour is reported on the standard error (its runtime, beside the address
# sanitizer's, does not write to a file), which CTest keeps in its log.
# Qt WebEngine's Chromium, inside the process, deletes objects with the size of a base class
# whenever a web view goes (new-delete-type-mismatch): that check is off, as no suppression can
# name a library for it. The project's own such deletes are compile warnings (-Wall's
# -Wdelete-non-virtual-dtor).
export ASAN_OPTIONS="log_path=$reports/asan:log_exe_name=1:halt_on_error=1:detect_leaks=$leaks:new_delete_type_mismatch=0:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0:suppressions=$supp/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"

# The program opens some of its libraries when first needed, and finds them by the run path of
# the library that calls dlopen; under the address sanitizer the call comes from the sanitizer's
# own library, which has no run path: the library path names their build folders instead.
libraries=$(find "$build/src" -name 'libkorvu_*.so' -printf '%h\n' | sort -u | paste -sd:)
export LD_LIBRARY_PATH="$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# The test programs list their cases now, with the build: ctest would list them when it starts,
# one program at a time, a quarter of a minute while the other processors wait. A program that
# cannot list its cases is listed again by the test run, which prints why.
(cd "$build" && ctest -N >/dev/null 2>&1) || true
echo "Sanitizer build: $(($(date +%s) - started)) s"
[ -n "$tests" ] || exit 0

status=0
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600 "$@") || status=$?
found=$(find "$reports" -type f | sort)
for report in $found; do
    echo "=== $report"
    cat "$report"
done
undefined=$(grep -cE ':[0-9]+(:[0-9]+)?: runtime error: ' "$build/Testing/Temporary/LastTest.log" || true)
if [ -n "$found" ] || [ "$undefined" -gt 0 ]; then
    echo "Sanitizer reports: $(echo "$found" | grep -c .) of memory or leaks (in $reports)," \
        "$undefined of undefined behaviour (in $build/Testing/Temporary/LastTest.log)"
    exit 1
fi
exit $status
