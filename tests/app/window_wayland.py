#!/usr/bin/python3
"""The program's window on a nested Wayland compositor (weston), used as a person does.

With a seat (weston's X11 back end, inside the X server this runs under): the first window fits
the output, title bar and panel included; during the agent's page check no surface but the
window's own is mapped, and text typed into the composer meanwhile arrives there. Without a seat
(weston's headless back end has none, yet offers a text-input manager): the window comes up and
its composer takes the focus without ending the program.

Usage: window_wayland.py KORVU KORVU_STANDIN, in a throwaway home with a session bus and a
private XDG_RUNTIME_DIR, under an X server, with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. The window
is read over the accessibility bus; keys go through the X server's XTest extension to weston,
which hands them to the window it focused. Exits 77 (skipped) when weston is not installed.
"""
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

if shutil.which("weston") is None or shutil.which("weston-debug") is None:
    print("weston is not installed: scripts/install-deps.sh --tests installs it")
    sys.exit(77)

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import window_driver  # noqa: E402
from window_driver import key, log, shown_text, xtest, x11, display  # noqa: E402

korvu, standin = sys.argv[1], sys.argv[2]
work = os.environ.get("TMPDIR", "/tmp")
runtime = os.environ["XDG_RUNTIME_DIR"]
# How long one thing the window or the compositor does may take on a loaded machine.
LIMIT = 120
MODEL = "gemma4:12b"
FIELD = "Demande a l'agent de coder, creer des fichiers, lancer une commande..."
REQUEST = "verifie la page"
CLOSING = "La page est verifiee."
OUTPUT = (1366, 768)

children = []


def stop(failure):
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(30)
            except subprocess.TimeoutExpired:
                child.kill()
    sys.exit(failure)


def wait(what, condition, watched=()):
    """What condition gives once it gives something; the test fails when one of the watched
    processes ends first or LIMIT seconds pass."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        for name, process in watched:
            if process.poll() is not None:
                code = process.returncode
                stop("%s ended (%s) while waiting for %s" % (
                    name, "signal %d" % -code if code < 0 else "exit status %d" % code, what))
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    for name, process in watched:
        if name == "the window":
            print("\n".join(window_driver.shown_names(process.pid)))
    stop("never came: " + what)


# ----- A page whose script the test holds back: while it waits, the check is under way -----

script_asked = threading.Event()
script_released = threading.Event()


class HeldScript(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        script_asked.set()
        script_released.wait(LIMIT)
        body = b"document.title = 'Verifiee';"
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


held = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HeldScript)
threading.Thread(target=held.serve_forever, daemon=True).start()
PAGE = ("<!doctype html><html><head><title>Page</title><meta name='viewport' "
        "content='width=device-width'><style>body { font-family: sans-serif; } "
        "@media (max-width: 600px) { h1 { font-size: 20px; } }</style></head>"
        "<body><h1>Page</h1>"
        "<script src='http://127.0.0.1:%d/held.js'></script></body></html>"
        % held.server_address[1])


# ----- The stand-in model: the agent writes the page, checks it, then answers -----

def streamed(message, done=False):
    line = {"model": MODEL, "message": dict({"role": "assistant", "content": ""}, **message),
            "done": done}
    if done:
        line.update(done_reason="stop", prompt_eval_count=120, eval_count=12)
    return line


def call(name, arguments):
    return [streamed({"tool_calls": [{"function": {"name": name, "arguments": arguments}}]}),
            streamed({}, done=True)]


script = {"models": [{"name": MODEL, "capabilities": ["completion", "tools"],
                      "contextLength": 32768}],
          "chats": [{"when": REQUEST, "lines": call("write", {"path": "index.html",
                                                              "content": PAGE})},
                    {"when": REQUEST, "lines": call("check", {"path": "index.html"})},
                    {"when": REQUEST, "lines": [streamed({"content": CLOSING}),
                                                streamed({}, done=True)]}]}
with open(os.path.join(work, "script.json"), "w") as out:
    json.dump(script, out)
server = subprocess.Popen([standin, "model", "--script", os.path.join(work, "script.json")],
                          stdout=subprocess.PIPE)
children.append(server)
environment = dict(os.environ, OLLAMA_HOST=json.loads(server.stdout.readline())["host"])

# The project, made by the program's own headless mission run.
made = subprocess.run([korvu, "--mission", "site", "Bonjour"],
                      env=dict(environment, QT_QPA_PLATFORM="offscreen"),
                      capture_output=True, text=True, timeout=300)
if made.returncode != 0:
    print(made.stdout, made.stderr)
    stop("the mission run that makes the project failed")


# ----- The compositor -----

def weston(backend, socket):
    """weston on `backend`, once its socket takes connections; without the on-screen keyboard,
    which is no window of the program's."""
    config = os.path.join(work, "weston.ini")
    with open(config, "w") as out:
        out.write("[core]\nidle-time=0\n[input-method]\npath=\n")
    log_path = os.path.join(work, socket + ".log")
    compositor = subprocess.Popen(
        ["weston", "--backend=" + backend, "--socket=" + socket, "--width=%d" % OUTPUT[0],
         "--height=%d" % OUTPUT[1], "--use-pixman", "--debug", "--config=" + config],
        stdout=subprocess.DEVNULL, stderr=open(log_path, "w"))
    children.append(compositor)

    def answers():
        if compositor.poll() is not None:
            with open(log_path) as log_file:
                print(log_file.read())
            stop("weston (%s) could not start in this environment: see its log above" % backend)
        return subprocess.run(["weston-debug", "-l"], env=dict(os.environ, WAYLAND_DISPLAY=socket),
                              capture_output=True).returncode == 0
    wait("weston's socket " + socket, answers)
    return compositor


VIEW = re.compile(r"View \d+ \(role ([^,]+), PID (\d+), surface ID \d+, (.*), 0x[0-9a-f]+\):")
CORNERS = re.compile(r"position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")


def views(socket):
    """The views weston maps, as (role, pid, description, (x1, y1, x2, y2))."""
    graph = subprocess.run(["timeout", "10", "weston-debug", "scene-graph"],
                           env=dict(os.environ, WAYLAND_DISPLAY=socket),
                           capture_output=True, text=True).stdout
    found = []
    for line in graph.splitlines():
        view = VIEW.search(line)
        if view:
            found.append([view.group(1), int(view.group(2)), view.group(3), None])
        corners = CORNERS.search(line)
        if corners and found and found[-1][3] is None:
            found[-1][3] = tuple(int(value) for value in corners.groups())
    return [tuple(view) for view in found]


def application_views(socket):
    """The views of the clients' windows (the shell's panel and background left out)."""
    return [view for view in views(socket)
            if view[0] in ("xdg_toplevel", "xdg_popup", "wl_subsurface")]


def start_window(socket):
    window = subprocess.Popen([korvu], env=dict(environment, QT_QPA_PLATFORM="wayland",
                                                WAYLAND_DISPLAY=socket))
    children.append(window)
    return window


def find(window, role, name):
    return window_driver.find(window.pid, role, name)


def through_the_gate(window, first_start):
    watched = [("the window", window)]
    # The gate shows at the first start only: going on without an account is remembered.
    if first_start:
        gate = wait("the sign-in gate", lambda: find(
            window, Atspi.Role.PUSH_BUTTON, "Continuer sans compte"), watched)
        Atspi.Action.do_action(gate, 0)
        wait("the gate to go away",
             lambda: not find(window, Atspi.Role.PUSH_BUTTON, "Continuer sans compte"), watched)
    Atspi.Action.do_action(wait("the sidebar's agent tab", lambda: find(
        window, Atspi.Role.RADIO_BUTTON, "Agent"), watched), 0)
    if first_start:
        wait("the project", lambda: find(window, Atspi.Role.LABEL,
                                         "Que veux-tu creer dans « site » ?"), watched)
    # A later start opens the chats' project, whose composer asks otherwise.
    field = wait("the composer", lambda: find(window, Atspi.Role.TEXT, FIELD) or find(
        window, Atspi.Role.TEXT, "Ecris a Korvu..."), watched)
    Atspi.Component.grab_focus(field)
    return field


def type_text(text):
    for character in text:
        key("space" if character == " " else character)


def quit_window(window):
    window.terminate()
    code = window.wait(LIMIT)
    if code != 0:
        stop("the window ended with status %d on SIGTERM" % code)


# ----- With a seat -----

SEAT = "korvu-seat"
weston("x11-backend.so", SEAT)
window = start_window(SEAT)
watched = [("the window", window)]


def our_toplevel():
    tops = [view for view in application_views(SEAT) if view[0] == "xdg_toplevel"]
    return tops if tops and all(view[1] == window.pid for view in tops) else None


first = wait("the window mapped by weston", our_toplevel, watched)
field = through_the_gate(window, True)
# The window, title bar included, lies on the output below the panel.
placed = [view for view in application_views(SEAT) if view[0] == "xdg_toplevel"][0]
x1, y1, x2, y2 = placed[3]
if x1 < 0 or y1 < 0 or x2 > OUTPUT[0] or y2 > OUTPUT[1]:
    stop("the window leaves the %dx%d output: %s" % (OUTPUT[0], OUTPUT[1], placed))
log("window placed at", placed[3])

# The keys reach the X window weston draws in; weston hands them to the window it focused.
xtest.XTestFakeMotionEvent(display, -1, OUTPUT[0] // 2, OUTPUT[1] // 2, 0)
x11.XFlush(display)
type_text(REQUEST)
wait("the request typed in the composer", lambda: shown_text(field) == REQUEST, watched)
key("Return")
wait("the page check to load the page", lambda: script_asked.is_set(), watched)
log("the check is loading the page")

# Meanwhile the person types on.
type_text("abc")
wait("the text typed during the check in the composer", lambda: shown_text(field) == "abc",
     watched)
during = application_views(SEAT)
strangers = [view for view in during
             if view[1] != window.pid or view[0] == "xdg_toplevel" and view[2] != placed[2]]
if strangers:
    stop("surfaces other than the window's own are mapped during the check: %s" % strangers)
log("during the check weston maps only", during)

script_released.set()


def check_shown():
    return any(name.startswith("label 'URL testee : ")
               for name in window_driver.shown_names(window.pid))


wait("the check's result in the transcript", check_shown, watched)
type_text("d")
wait("the text typed after the check in the composer", lambda: shown_text(field) == "abcd",
     watched)
after = [view for view in application_views(SEAT) if view[1] != window.pid]
if after:
    stop("surfaces other than the window's own are mapped after the check: %s" % after)
quit_window(window)
log("with a seat: the check stayed off screen and the composer kept the keys")

# ----- Without a seat -----

NO_SEAT = "korvu-no-seat"
weston("headless-backend.so", NO_SEAT)
window = start_window(NO_SEAT)
field = through_the_gate(window, False)
# The focus in the composer reached the window's text input; one more question answered over
# the bus shows the window went on after it.
wait("the composer with the focus",
     lambda: Atspi.Accessible.get_state_set(field).contains(Atspi.StateType.FOCUSED),
     [("the window", window)])
wait("the window to answer again",
     lambda: find(window, Atspi.Role.RADIO_BUTTON, "Agent"), [("the window", window)])
quit_window(window)
log("without a seat: the window came up and its composer took the focus")
stop(0)
