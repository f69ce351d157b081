#!/usr/bin/python3
"""The program's own window sends a reply while OpenSMTPD, scanning, holds its answer to the
mail's end, and Ctrl+Q quits it then. The server then delivers the mail. Started again, the
program's draft must not offer a plain "Envoyer": it says the mail may have gone and sends a
second copy only when "Renvoyer quand même" is pressed. Before the mend the draft showed
"Envoyer" and a press delivered a second copy without a word.

Usage: window_mail_quit_send.py KORVU KORVU_STANDIN KORVU_MAIL_PEERS, in a throwaway home with a
session bus, under an X server, with QT_QPA_PLATFORM=xcb and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
With KORVU_PICTURES naming a folder, the restarted desk is shot there ("mail-may-have-gone.png",
"mail-quit-send-failure.png" where the test fails).
"""
import glob
import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import window_driver  # noqa: E402
import window_mail  # noqa: E402
from window_driver import click, key  # noqa: E402
from window_mail import log, shoot, trusting, written  # noqa: E402

korvu, standin, mail_peers = sys.argv[1], sys.argv[2], sys.argv[3]
work = os.environ.get("TMPDIR", "/tmp")
# How long one thing the window does may take on a loaded machine.
LIMIT = 120
DRAFT = "Brouillon — pour a@example.org"


# ----- The peers: the mail servers holding each message's end, the model server's script -----

mail = written(work, "mail-a.eml",
               "From: a@example.org\r\nSubject: Sujet a\r\nMessage-ID: <a>\r\n"
               "Date: Mon, 2 Nov 2026 08:00:00 +0000\r\n\r\nCorps a\r\n")
peers = subprocess.Popen([mail_peers, "--retenir", mail], stdout=subprocess.PIPE)
servers = json.loads(peers.stdout.readline() or "null")
if not servers:
    sys.exit("the mail servers did not start")
folder = servers["folder"]


def delivered():
    return len(glob.glob(os.path.join(folder, "Maildir", "new", "*")) +
               glob.glob(os.path.join(folder, "Maildir", "cur", "*")))


sorting = json.dumps([{"i": 0, "p": 1}])
chats = [{"when": "Classe ces e-mails", "once": sorting},
         {"when": "Fais le briefing", "once": json.dumps(
             {"situation": "Un message.", "cartes": [{"id": "a", "suites": ["repondre"]}]})},
         {"when": "Corps a", "once": json.dumps({"sujet": "Re: Sujet a", "corps": "Bien reçu."})}]
script = {"models": [{"name": "gemma4:12b", "capabilities": ["completion", "tools"],
                      "contextLength": 32768}], "chats": chats}
model = subprocess.Popen([standin, "model", "--script",
                          written(work, "script.json", json.dumps(script)),
                          "--record", os.path.join(work, "requests.jsonl")],
                         stdout=subprocess.PIPE)
environment = dict(os.environ, OLLAMA_HOST=json.loads(model.stdout.readline())["host"],
                   KORVU_IMAP_URL=servers["imap"], KORVU_SMTP_URL=servers["smtp"])

trusted = trusting(work, servers["certificate"])


def start():
    return subprocess.Popen(trusted + [korvu], env=environment)


window = start()


def stop(failure):
    if failure:
        shoot("mail-quit-send-failure")
    if window.poll() is None:
        window.kill()
        window.wait()
    for peer in (model, peers):
        peer.terminate()
        peer.wait()
    sys.exit(failure)


def wait(condition, what):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        if window.poll() is not None:
            stop("the window ended (status %d) while waiting for %s" % (window.returncode, what))
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    shown = window_driver.shown_names(window.pid)
    stop("the window never showed %s; it shows: %s" % (what, "; ".join(shown[:80])))


def all_of(role, name):
    return window_mail.all_of(window.pid, role, name)


def in_draft(role, name):
    """A control of the draft, found afresh."""
    for node in window_driver.nodes(window.pid):
        try:
            if node.get_name() == DRAFT:
                return window_driver.find_among(window_driver.descendants(node), role, name)
        except Exception:
            pass
    return None


def open_desk(gate):
    # The choice to go on without an account is kept: the gate shows at the first start only.
    if gate:
        click(wait(lambda: window_driver.find(window.pid, Atspi.Role.PUSH_BUTTON,
                                              "Continuer sans compte"), "the sign-in gate"))
    # A press that comes while the gate still goes is lost: pressed again until the desk shows.
    for attempt in range(3):
        click(wait(lambda: all_of(Atspi.Role.PUSH_BUTTON, "Courriel"), "Courriel")[0])
        shown_by = time.monotonic() + LIMIT / 8
        while time.monotonic() < shown_by and not all_of(Atspi.Role.LABEL, "Le Bureau"):
            time.sleep(0.2)
        if all_of(Atspi.Role.LABEL, "Le Bureau"):
            return
    stop("the desk never showed")


# ----- The steps -----

open_desk(True)
click(wait(lambda: all_of(Atspi.Role.PUSH_BUTTON, "Répondre"), "the card's Répondre")[0])
wait(lambda: in_draft(Atspi.Role.PUSH_BUTTON, "Envoyer"), "the draft")
click(wait(lambda: all_of(Atspi.Role.PUSH_BUTTON, "Refermer le dossier"), "the folder")[0])
wait(lambda: not all_of(Atspi.Role.PUSH_BUTTON, "Refermer le dossier"), "the folder closed")
before = delivered()
click(in_draft(Atspi.Role.PUSH_BUTTON, "Envoyer"))
wait(lambda: os.path.exists(os.path.join(folder, "retenu")), "the server holding the mail's end")
log("the server holds its answer; Ctrl+Q")
key("Control_L", True)
key("q")
key("Control_L", False)
try:
    window.wait(timeout=LIMIT)
except subprocess.TimeoutExpired:
    stop("the window did not quit on Ctrl+Q")
os.remove(os.path.join(folder, "retenir"))
deadline = time.monotonic() + LIMIT
while delivered() != before + 1 and time.monotonic() < deadline:
    time.sleep(0.2)
if delivered() != before + 1:
    stop("the held mail was not delivered")
log("the mail went once; starting again")

window = start()
open_desk(False)
again = wait(lambda: in_draft(Atspi.Role.PUSH_BUTTON, "Renvoyer quand même"),
             "the draft asking before it goes again")
if in_draft(Atspi.Role.PUSH_BUTTON, "Envoyer"):
    stop("the draft still offers a plain Envoyer")
shoot("mail-may-have-gone")
if delivered() != before + 1:
    stop("a second copy went without a word")
click(again)
wait(lambda: delivered() == before + 2, "the second copy, on the person's word")
log("the second copy went on the person's word")

window_driver.close_button(window.pid)
try:
    status = window.wait(timeout=LIMIT)
except subprocess.TimeoutExpired:
    stop("the window did not quit by its close button")
stop(0 if status == 0 else "the window ended with status %d" % status)
