#!/usr/bin/python3
"""The program's own window quit while an assistive tool listens on the accessibility bus, as a
screen reader does: by the window's close button, by Ctrl+Q and by SIGTERM. Each way must end
with exit status 0 and the conversation on disk; with a listener registered, the teardown of the
window's items used to take the process down (SIGSEGV) at every quit. Then the window killed
(SIGKILL) while an answer streams: after a restart the conversation holds what had been shown
up to a second or so before the kill.

Usage: window_quit_listened.py KORVU KORVU_STANDIN, in a throwaway home with a session bus, under
an X server, with QT_QPA_PLATFORM=xcb and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
"""
import json
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import window_driver  # noqa: E402
from window_driver import click, key  # noqa: E402

korvu, standin = sys.argv[1], sys.argv[2]
work = os.environ.get("TMPDIR", "/tmp")
# How long one thing the window does may take on a loaded machine.
LIMIT = 120
MODEL = "gemma4:12b"
FIELD = "Demande a l'agent de coder, creer des fichiers, lancer une commande..."


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


def streamed(text, done=False):
    line = {"model": MODEL, "message": {"role": "assistant", "content": text}, "done": done}
    if done:
        line.update(done_reason="stop", prompt_eval_count=120, eval_count=12)
    return line


# One answer per way of quitting, each to its own request.
WAYS = ["bouton", "raccourci", "signal"]
script = {"models": [{"name": MODEL, "capabilities": ["completion", "tools"],
                      "contextLength": 32768}],
          "chats": [{"when": "demande " + way,
                     "lines": [streamed("Reponse pour " + way), streamed("", done=True)]}
                    for way in WAYS]}
# An answer that streams for about 12 s, one numbered piece at a time.
PIECES = 80
script["chats"].insert(0, {"when": "demande coupee", "delayMs": 150,
                           "lines": [streamed("Morceau %02d. " % n) for n in range(1, PIECES + 1)]
                           + [streamed("", done=True)]})
with open(os.path.join(work, "script.json"), "w") as out:
    json.dump(script, out)

server = subprocess.Popen([standin, "model", "--script", os.path.join(work, "script.json")],
                          stdout=subprocess.PIPE)
environment = dict(os.environ, OLLAMA_HOST=json.loads(server.stdout.readline())["host"])

made = subprocess.run([korvu, "--mission", "adieu", "Bonjour"],
                      env=dict(environment, QT_QPA_PLATFORM="offscreen"),
                      capture_output=True, text=True, timeout=300)
if made.returncode != 0:
    print(made.stdout, made.stderr)
    sys.exit("the mission run that makes the project failed")

window = None


def fail(why):
    if window and window.poll() is None:
        window.kill()
        window.wait()
    server.terminate()
    sys.exit(why)


# ----- The listener: what a screen reader registers -----

heard = []
listener = Atspi.EventListener.new(lambda event: heard.append(event.type))
for kind in ("object:state-changed", "object:children-changed", "object:property-change",
             "object:text-changed", "object:visible-data-changed", "focus:", "window:"):
    listener.register(kind)


def pump():
    # The listener's events arrive through the GLib loop of this process.
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


# ----- The window, over the bus -----

def find(role, name):
    return window_driver.find(window.pid, role, name)


def wait(condition, what):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        pump()
        if window.poll() is not None:
            fail("the window ended (status %d) while waiting for %s" % (window.returncode, what))
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    shown = window_driver.shown_names(window.pid)
    fail("the window never showed %s; it shows: %s" % (what, "; ".join(shown[:60])))


def ctrl_q():
    key("Control_L", True)
    key("q")
    key("Control_L", False)


def quit_signal():
    window.send_signal(signal.SIGTERM)


# ----- The steps -----

def close_button():
    window_driver.close_button(window.pid)


for way, quit in zip(WAYS, (close_button, ctrl_q, quit_signal)):
    heard.clear()
    window = subprocess.Popen([korvu], env=environment)
    if way == WAYS[0]:
        gate = wait(lambda: find(Atspi.Role.PUSH_BUTTON, "Continuer sans compte"), "the gate")
        click(gate)
        wait(lambda: not find(Atspi.Role.PUSH_BUTTON, "Continuer sans compte"), "no gate")
    click(wait(lambda: find(Atspi.Role.RADIO_BUTTON, "Agent"), "the sidebar's agent tab"))
    click(wait(lambda: find(Atspi.Role.PUSH_BUTTON, "adieu"), "the project in the sidebar"))
    wait(lambda: find(Atspi.Role.LABEL, "Que veux-tu creer dans « adieu » ?")
         or window_driver.find_text(window.pid, "Reponse pour " + WAYS[0]), "the project")
    field = wait(lambda: find(Atspi.Role.TEXT, FIELD), "the composer")
    click(field)
    request = "demande " + way
    for character in request:
        key("space" if character == " " else character)
    wait(lambda: window_driver.shown_text(field) == request, "the request in the composer")
    key("Return")
    wait(lambda: window_driver.find_text(window.pid, "Reponse pour " + way), "the answer")
    pump()
    if not heard:
        fail("the listener heard nothing from the window")
    log(way, ": quitting with", len(heard), "events heard")
    quit()
    try:
        status = window.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        fail("the window did not quit by " + way)
    if status != 0:
        fail("quitting by %s ended with status %d" % (way, status))
    # The conversation is on disk, request and answer.
    found = subprocess.run(["grep", "-rlF", "Reponse pour " + way,
                            os.path.expanduser("~/Documents")], capture_output=True, text=True)
    if not found.stdout.strip():
        fail("the conversation quit by %s is not on disk" % way)
    log(way, ": exit 0, conversation saved")


# ----- Killed while an answer streams -----

def pieces_shown():
    """How many pieces of the streamed answer the transcript shows, read on the bus."""
    most = 0
    for node in window_driver.nodes(window.pid):
        try:
            if node.get_role() not in (Atspi.Role.STATIC, Atspi.Role.LABEL):
                continue
            text = node.get_name() or shown_text_of(node)
            most = max(most, text.count("Morceau "))
        except Exception:
            pass
    return most


def shown_text_of(node):
    try:
        return window_driver.shown_text(node)
    except Exception:
        return ""


def pieces_on_disk():
    found = subprocess.run(["grep", "-rlF", "demande coupee", os.path.expanduser("~/Documents")],
                           capture_output=True, text=True)
    most = 0
    for path in found.stdout.split():
        if not path.endswith(".json"):
            continue
        with open(path) as conversation:
            for message in json.load(conversation):
                if message.get("role") == "assistant":
                    most = max(most, message.get("content", "").count("Morceau "))
    return most


def open_project():
    click(wait(lambda: find(Atspi.Role.RADIO_BUTTON, "Agent"), "the sidebar's agent tab"))
    click(wait(lambda: find(Atspi.Role.PUSH_BUTTON, "adieu"), "the project in the sidebar"))


window = subprocess.Popen([korvu], env=environment)
open_project()
field = wait(lambda: find(Atspi.Role.TEXT, FIELD), "the composer")
click(field)
request = "demande coupee"
for character in request:
    key("space" if character == " " else character)
wait(lambda: window_driver.shown_text(field) == request, "the request in the composer")
key("Return")
# What shows, as the bus reads it, and when; the kill comes once pieces have shown for 3 s.
seen = [(time.monotonic(), wait(pieces_shown, "the first piece of the answer"))]
while time.monotonic() - seen[0][0] < 3:
    seen.append((time.monotonic(), pieces_shown()))
killed_at = time.monotonic()
window.send_signal(signal.SIGKILL)
window.wait()
if seen[-1][1] >= PIECES:
    fail("the answer ended before the kill: nothing was cut short")
# Shown 2 s before the kill at the latest: a save a second, written by then even on a loaded
# machine.
kept = max([count for at, count in seen if at <= killed_at - 2] or [0])
on_disk = pieces_on_disk()
log("killed with %d pieces shown; %d shown 2 s before; %d on disk" % (seen[-1][1], kept, on_disk))
if kept == 0:
    fail("no piece had shown 2 s before the kill")
if on_disk < kept:
    fail("the conversation on disk holds %d pieces, %d had shown over a second before the kill"
         % (on_disk, kept))

window = subprocess.Popen([korvu], env=environment)
open_project()
shown_again = wait(pieces_shown, "the answer cut short, after the restart")
if shown_again < kept:
    fail("after the restart %d pieces show, %d had shown before the kill" % (shown_again, kept))
log("after the restart the conversation shows %d pieces" % shown_again)
quit_signal()
window.wait(timeout=LIMIT)

server.terminate()
