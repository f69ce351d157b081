#!/bin/sh
# Starts the application offscreen, checks that it is still up after 3 s, then asks it to
# quit and expects a clean exit.
"$1" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "korvu exited early with status $?"
    exit 1
fi
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
    echo "korvu ended with status $status"
    exit 1
fi
echo "korvu stayed up and quit cleanly"
