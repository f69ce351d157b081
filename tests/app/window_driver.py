"""What the program's window tests share: the window read over the accessibility bus as a screen
reader reads it, and keys and clicks sent through the X server's XTest extension (the composer
takes no text from the bus)."""
import ctypes

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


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


def nodes(pid):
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

    walk(application(pid), 0)
    return found


def find(pid, role, name):
    for node in nodes(pid):
        try:
            if node.get_role() == role and node.get_name() == name:
                return node
        except Exception:
            pass
    return None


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


def click(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    xtest.XTestFakeMotionEvent(display, -1, box.x + box.width // 2, box.y + box.height // 2, 0)
    xtest.XTestFakeButtonEvent(display, 1, True, 0)
    xtest.XTestFakeButtonEvent(display, 1, False, 0)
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
