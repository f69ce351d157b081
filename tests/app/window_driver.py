"""What the program's window tests share: the window read over the accessibility bus as a screen
reader reads it, and keys and clicks sent through the X server's XTest extension (the composer
takes no text from the bus)."""
import ctypes
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# A call to the window waits as long as the tests wait for anything, not the library's 0.8 s: on
# a loaded machine a slower answer would drop that node and all under it from a walk.
Atspi.set_timeout(30000, 30000)


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


def wait_for(what, condition, limit):
    """What condition gives once it gives something, polled until limit seconds have passed;
    the test ends there when it never does."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    sys.exit("never came: " + what)


def application(pid):
    """The bus's node of the program whose process is pid, or None."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(index)
        try:
            if child and child.get_process_id() == pid:
                return child
        except Exception:
            pass
    return None


def descendants(root):
    """root and every node under it."""
    found = []

    def walk(node, depth):
        if node is None or depth > 80:
            return
        found.append(node)
        try:
            count = node.get_child_count()
        except Exception:
            return
        for index in range(count):
            try:
                walk(node.get_child_at_index(index), depth + 1)
            except Exception:
                pass

    walk(root, 0)
    return found


def nodes(pid):
    return descendants(application(pid))


def find_among(candidates, role, name):
    """The first of the nodes with that role and name."""
    for node in candidates:
        try:
            if node.get_role() == role and node.get_name() == name:
                return node
        except Exception:
            pass
    return None


def find(pid, role, name):
    return find_among(nodes(pid), role, name)


def shown_names(pid):
    """Each named node of the window as "role 'name'": what a failed wait says it saw."""
    shown = []
    for node in nodes(pid):
        try:
            if node.get_name():
                shown.append("%s '%s'" % (node.get_role_name(), node.get_name()))
        except Exception:
            pass
    return shown


def shown_text(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_ulong]
xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)

# A window listed by XQueryTree may be gone by the time it is read (a program killed, a page
# unmapped): Xlib's own handler would end the test on that BadWindow. The call just fails.
_XErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _XErrorHandler(lambda _display, _event: 0)
x11.XSetErrorHandler(_ignore_errors)


def click(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    xtest.XTestFakeMotionEvent(display, -1, box.x + box.width // 2, box.y + box.height // 2, 0)
    xtest.XTestFakeButtonEvent(display, 1, True, 0)
    xtest.XTestFakeButtonEvent(display, 1, False, 0)
    x11.XFlush(display)


def wheel(x, y, notches):
    """Turns the mouse wheel at a point of the screen: down for notches above 0, up below."""
    xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
    for _ in range(abs(notches)):
        for down in (True, False):
            xtest.XTestFakeButtonEvent(display, 5 if notches > 0 else 4, down, 0)
    x11.XFlush(display)


def key(name, pressed=None):
    """Presses and releases a key by its X name, or only presses or releases it."""
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    for down in ((True, False) if pressed is None else (pressed,)):
        xtest.XTestFakeKeyEvent(display, code, down, 0)
    x11.XFlush(display)


def find_text(pid, text):
    """A static text or label that reads `text`: by its name, or by its text where, as a long
    selectable text does, it carries no name."""
    for node in nodes(pid):
        try:
            if node.get_role() not in (Atspi.Role.STATIC, Atspi.Role.LABEL):
                continue
            if node.get_name() == text or (not node.get_name() and shown_text(node) == text):
                return node
        except Exception:
            pass
    return None


# ----- The close button, through the X server -----

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                   ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_void_p)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.c_void_p]


def windows_of(pid):
    """The top-level X windows that the process says are its own (_NET_WM_PID)."""
    pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", False)
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                   ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
    found = []
    for index in range(count.value):
        kind, size = ctypes.c_ulong(), ctypes.c_int()
        items, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x11.XGetWindowProperty(display, children[index], pid_atom, 0, 1, False, 6,
                                  ctypes.byref(kind), ctypes.byref(size), ctypes.byref(items),
                                  ctypes.byref(after), ctypes.byref(data)) == 0 \
                and items.value == 1 and ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] == pid:
            found.append(children[index])
    return found


def close_button(pid):
    """What a window manager sends to the windows of process pid when their close button is
    clicked."""
    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", False)
    delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    for target in windows_of(pid):
        message = ClientMessage(type=33, send_event=1, display=display, window=target,
                                message_type=protocols, format=32)
        message.data[0] = delete
        x11.XSendEvent(display, target, False, 0, ctypes.byref(message))
    x11.XFlush(display)
