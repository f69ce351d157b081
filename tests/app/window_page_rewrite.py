#!/usr/bin/python3
"""The program's own window over the stand-in model server, used as a person does: a first turn
of the agent writes a page and its style sheet, later turns write both again, in one reply and
then in two. The window must live through each rewrite and draw the new page: the page card of
the earlier turn, dropped while its page was loading again, took the window down (SIGSEGV) at the
first rewrite.

Usage: window_page_rewrite.py KORVU KORVU_STANDIN, in a throwaway home with a session bus, under
an X server, with QT_QPA_PLATFORM=xcb and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. The window is read
over the accessibility bus; keys and clicks go through the X server's XTest extension, as the
composer takes no text from the bus.
"""
import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import window_driver  # noqa: E402
from window_driver import click, key, shown_text  # noqa: E402

korvu, standin = sys.argv[1], sys.argv[2]
work = os.environ.get("TMPDIR", "/tmp")
# How long one thing the window does may take on a loaded machine (a page drawn by software GL).
LIMIT = 120
MODEL = "gemma4:12b"
FIELD = "Demande a l'agent de coder, creer des fichiers, lancer une commande..."


def log(*parts):
    print(time.strftime("%H:%M:%S"), *parts, flush=True)


# ----- The stand-in model's script -----

def streamed(message, done=False):
    line = {"model": MODEL, "message": dict({"role": "assistant", "content": ""}, **message),
            "done": done}
    if done:
        line.update(done_reason="stop", prompt_eval_count=120, eval_count=12)
    return line


def writes(*files):
    calls = [{"function": {"name": "write", "arguments": {"path": path, "content": content}}}
             for path, content in files]
    return [streamed({"tool_calls": calls}), streamed({}, done=True)]


def answer(text):
    return [streamed({"content": text}), streamed({}, done=True)]


def page(title, background):
    return ("<!doctype html><html><head><title>%s</title><link rel='stylesheet' href='style.css'>"
            "</head><body style='margin:0;height:100vh;background:%s'><h1>%s</h1></body></html>"
            % (title, background, title))


# Each request's replies answer only that request ("when"): the title asked for meanwhile takes
# none of them.
TURNS = [
    # request, the replies that write, the page's background, the closing answer
    ("fais une page", [[("site/style.css", "h1 { color: #222; }")],
                       [("site/index.html", page("Un", "#f5e6c8"))]],
     "#f5e6c8", "La page est faite, avec sa feuille de style."),
    # Both files again in one reply.
    ("change la couleur", [[("site/style.css", "h1 { color: #333; }"),
                            ("site/index.html", page("Deux", "#c8e6f5"))]],
     "#c8e6f5", "La couleur est changee, la page est bleue."),
    # Both files again in consecutive replies.
    ("encore une fois", [[("site/style.css", "h1 { color: #444; }")],
                         [("site/index.html", page("Trois", "#d8f5c8"))]],
     "#d8f5c8", "La page est verte maintenant."),
]
chats = []
for request, replies, _, closing in TURNS:
    chats += [{"when": request, "lines": writes(*files)} for files in replies]
    chats.append({"when": request, "lines": answer(closing)})
script = {"models": [{"name": MODEL, "capabilities": ["completion", "tools"],
                      "contextLength": 32768}], "chats": chats}
with open(os.path.join(work, "script.json"), "w") as out:
    json.dump(script, out)

server = subprocess.Popen([standin, "model", "--script", os.path.join(work, "script.json")],
                          stdout=subprocess.PIPE)
environment = dict(os.environ, OLLAMA_HOST=json.loads(server.stdout.readline())["host"])

# The project, made by the program's own headless mission run.
made = subprocess.run([korvu, "--mission", "site", "Bonjour"],
                      env=dict(environment, QT_QPA_PLATFORM="offscreen"),
                      capture_output=True, text=True, timeout=300)
if made.returncode != 0:
    print(made.stdout, made.stderr)
    sys.exit("the mission run that makes the project failed")

window = subprocess.Popen([korvu], env=environment)


def stop(failure):
    if window.poll() is None:
        window.terminate()
        window.wait()
    server.terminate()
    sys.exit(failure)


# ----- The window, over the bus -----

def find(role, name):
    return window_driver.find(window.pid, role, name)


def wait(condition, what):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        if window.poll() is not None:
            stop("the window ended (%s) while waiting for %s"
                 % ("signal %d" % -window.returncode if window.returncode < 0
                    else "exit status %d" % window.returncode, what))
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    stop("the window never showed " + what)


# ----- What the screen shows -----

def pixels_of(colour):
    """How many pixels of the screen have exactly this colour ("#rrggbb")."""
    grab = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-i",
                           os.environ["DISPLAY"], "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], capture_output=True)
    wanted = bytes.fromhex(colour[1:])
    frame = grab.stdout
    return sum(1 for at in range(0, len(frame) - 2, 3) if frame[at:at + 3] == wanted)


# ----- The steps -----

gate = wait(lambda: find(Atspi.Role.PUSH_BUTTON, "Continuer sans compte"), "the sign-in gate")
click(gate)
wait(lambda: not find(Atspi.Role.PUSH_BUTTON, "Continuer sans compte"), "the gate go away")
# The agent's tab of the sidebar shows the project.
click(wait(lambda: find(Atspi.Role.RADIO_BUTTON, "Agent"), "the sidebar's agent tab"))
wait(lambda: find(Atspi.Role.LABEL, "Que veux-tu creer dans « site » ?"), "the project")

for number, (request, _, colour, closing) in enumerate(TURNS, 1):
    field = wait(lambda: find(Atspi.Role.TEXT, FIELD), "the composer")
    click(field)
    for character in request:
        key("space" if character == " " else character)
    wait(lambda: shown_text(field) == request, "the request typed in the composer")
    key("Return")
    log("turn", number, "asked:", request)
    wait(lambda: window_driver.find_text(window.pid, closing),
         "the answer of turn %d" % number)
    # The page of this turn drawn (a page's background fills at least 100 by 100 pixels).
    wait(lambda: pixels_of(colour) >= 10000, "the page of turn %d" % number)
    log("turn", number, "drew its page")

stop(0)
