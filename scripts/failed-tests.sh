#!/bin/sh
# Prints the tests that failed in a build folder's last CTest run, each with the last lines it
# printed. Prints nothing when none failed.
# Usage: scripts/failed-tests.sh <build folder> [lines]
set -eu
temporary="$1/Testing/Temporary"
lines="${2:-60}"
[ -s "$temporary/LastTestsFailed.log" ] || exit 0
echo "=== Tests that failed in $1:"
cat "$temporary/LastTestsFailed.log"
cut -d: -f2- "$temporary/LastTestsFailed.log" | while IFS= read -r name; do
    echo "=== The end of what $name printed:"
    # A test's output runs from its "Testing:" line to its "<end of output>" line.
    awk -v name="$name" '
        $0 ~ /^[0-9]+\/[0-9]+ Testing: / { inside = (substr($0, index($0, ": ") + 2) == name) }
        inside { print }
        inside && /^<end of output>$/ { inside = 0 }
    ' "$temporary/LastTest.log" | tail -n "$lines"
done
