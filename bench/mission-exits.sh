#!/bin/sh
# Runs many short `korvu --mission` runs against the stand-in model server and counts the exit
# codes: every run must end with 0 after its report, however many there are.
#
#   bench/mission-exits.sh <korvu> <korvu-standin> [runs]     (200 runs by default)
set -eu
korvu=$1 standin=$2 runs=${3:-200}
root=$(mktemp -d "${TMPDIR:-/tmp}/korvu-exits.XXXXXX")
trap 'kill "$server" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/home/Documents" "$root/config" "$root/data" "$root/cache" "$root/state" \
    "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime"
export TMPDIR="$root/tmp" QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS

# Unscripted, the stand-in answers every chat with "ok"; it prints its address first.
echo '{"models":[{"name":"gemma4:12b","capabilities":["completion","tools"]}]}' >"$root/script.json"
"$standin" model --script "$root/script.json" >"$root/ready.txt" &
server=$!
until grep -q host "$root/ready.txt" 2>/dev/null; do sleep 0.05; done
line=$(head -1 "$root/ready.txt")
OLLAMA_HOST=$(printf '%s' "$line" | sed 's/.*"host": *"\([^"]*\)".*/\1/')
export OLLAMA_HOST

zero=0 other=0 run=1
while [ "$run" -le "$runs" ]; do
    if "$korvu" --mission court "Dis ok." >"$root/out.txt" 2>"$root/err.txt"; then
        zero=$((zero + 1))
    else
        status=$?
        other=$((other + 1))
        echo "run $run ended with $status:" >&2
        tail -5 "$root/err.txt" >&2
    fi
    run=$((run + 1))
done
echo "$runs runs: $zero ended with 0, $other otherwise"
[ "$other" -eq 0 ]
