#!/usr/bin/python3
"""One window per data folder. A second start of the program on the data folder of a running
window brings that window forward and ends with status 0, without a window of its own; a
headless run still runs beside the window; after a kill -9 of the window, neither the lock nor
the socket it left keeps a new start from opening its window.

Usage: window_single.py KORVU, in a throwaway home, under an X server, with QT_QPA_PLATFORM=xcb
and no window manager (the stacking order is then the program's own doing).
"""
import ctypes
import os
import signal
import subprocess
import sys

from window_driver import display, log, wait_for, windows_of, x11

# How long one thing the program does may take on a loaded machine.
LIMIT = 120

korvu = sys.argv[1]
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                    ctypes.c_ulong]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


def stacking():
    """The top-level windows from the bottom of the stack to its top."""
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                   ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
    return [children[index] for index in range(count.value)]


def over(upper, lower):
    order = stacking()
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def start():
    return subprocess.Popen([korvu], stdout=subprocess.DEVNULL)


first = start()
shown = wait_for("the first window", lambda: windows_of(first.pid), LIMIT)
log("first window", shown)

# Another program's window covers it, as when the person works elsewhere.
cover = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1366, 768, 0,
                                0, 0)
x11.XMapRaised(display, cover)
x11.XSync(display, False)


def covered():
    # Raised again each look: a window still starting may come forward once more by itself.
    x11.XRaiseWindow(display, cover)
    x11.XSync(display, False)
    return all(over(cover, mine) for mine in shown)


# The windows the first start showed: windows it maps later (off-screen pages) are not its face.
wait_for("the window covered", covered, LIMIT)

second = subprocess.run([korvu], capture_output=True, text=True, timeout=LIMIT)
if second.returncode != 0:
    sys.exit("the second start ended with %d: %s" % (second.returncode, second.stderr))
wait_for("the first window brought forward",
         lambda: any(over(mine, cover) for mine in shown), LIMIT)
if first.poll() is not None:
    sys.exit("the first window ended with the second start")
log("second start: status 0, the first window is in front")

# A headless run is no window: it runs beside the one that is open.
beside = subprocess.run([korvu, "--escalade"], capture_output=True, text=True, timeout=LIMIT,
                        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
if beside.returncode != 0:
    sys.exit("a headless run beside the window ended with %d: %s"
             % (beside.returncode, beside.stderr))

# Killed outright, the window leaves its lock file and its socket behind.
first.send_signal(signal.SIGKILL)
first.wait()
third = start()
wait_for("a window after the kill", lambda: windows_of(third.pid), LIMIT)
third.terminate()
if third.wait(LIMIT) != 0:
    sys.exit("the window started after the kill ended with %d" % third.returncode)
log("a start after kill -9 opened its window")
