#!/bin/sh
# Starts the application where no window can open: with no display named anywhere, with a Qt
# platform that does not exist, and with a display that has no server. Each time it must refuse
# at once, with status 1 and a message that names the fix, instead of letting Qt abort.
korvu="$1"
failed=0
try() {
    case_name="$1"
    shift
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$korvu" 2>&1)
    status=$?
    if [ "$status" -ne 1 ]; then
        echo "$case_name: korvu ended with status $status, not 1:"
        echo "$output"
        failed=1
        return
    fi
    case "$output" in
    *"desktop session"*"xvfb-run"*) ;;
    *)
        echo "$case_name: korvu did not name the fix:"
        echo "$output"
        failed=1
        return
        ;;
    esac
    case "$output" in
    *einstalling*)
        echo "$case_name: Qt's own abort message came through:"
        echo "$output"
        failed=1
        return
        ;;
    esac
    echo "$case_name: korvu refused to start and named the fix"
}
try "no display"
try "unknown Qt platform" QT_QPA_PLATFORM=nowhere
# A display number no X server listens on (xvfb-run picks from 99 down).
try "display without a server" DISPLAY=:7391
exit $failed
