#!/bin/sh
# Starts the application with no display named anywhere: it must refuse at once, with a
# message that names the fix, instead of letting Qt abort.
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
    echo "korvu started without a display (status 0)"
    exit 1
fi
case "$output" in
*"desktop session"*) ;;
*)
    echo "korvu ended with status $status without naming the fix:"
    echo "$output"
    exit 1
    ;;
esac
case "$output" in
*einstalling*)
    echo "Qt aborted before the check ran:"
    echo "$output"
    exit 1
    ;;
esac
echo "korvu refused to start and named the fix"
