#!/usr/bin/python3
"""The program's own window on the mail desk, over the real mail servers and the stand-in model
server: two proposed drafts, "Reprendre" opened on both, "Relever" pressed while the model's
sorting of the mail is slow, and an instruction typed with Return in each draft's row while the
desk is busy. Once the fetch ends, both rework requests must reach the model server, in the order
given, and the window must live on and quit with exit status 0: the two waits for the desk used
to resume twice and take the program down (SIGSEGV) before either request left.

Usage: window_mail_reworks.py KORVU KORVU_STANDIN KORVU_MAIL_PEERS, in a throwaway home with a
session bus, under an X server, with QT_QPA_PLATFORM=xcb and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
With KORVU_PICTURES naming a folder, the desk is shot there ("mail-reworks-waiting.png") once
both instructions are given ("mail-reworks-failure.png" where the test fails).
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
import window_mail  # noqa: E402
from window_driver import click, key, shown_text  # noqa: E402
from window_mail import log, shoot, trusting, written  # noqa: E402

korvu, standin, mail_peers = sys.argv[1], sys.argv[2], sys.argv[3]
work = os.environ.get("TMPDIR", "/tmp")
# How long one thing the window does may take on a loaded machine.
LIMIT = 120
INSTRUCTION = "Consigne pour reprendre le brouillon"
MAILS = ["a", "b"]


# ----- The peers: the mail servers with two mails, the model server's script -----

mails = [written(work, "mail-%s.eml" % mail,
                 "From: %s@example.org\r\nSubject: Sujet %s\r\nMessage-ID: <%s>\r\n"
                 "Date: Mon, 2 Nov 2026 08:00:00 +0000\r\n\r\nCorps %s\r\n" % ((mail,) * 4))
         for mail in MAILS]
peers = subprocess.Popen([mail_peers] + mails, stdout=subprocess.PIPE)
servers = json.loads(peers.stdout.readline() or "null")
if not servers:
    sys.exit("the mail servers did not start")

# Until this file exists, the sorting of the second fetch gets no answer.
release = os.path.join(work, "sorting-answered")
sorting = json.dumps([{"i": number, "p": 1} for number in range(len(MAILS))])
# Each whole answer goes to the first request that holds its text, each once.
chats = [{"when": "Classe ces e-mails", "once": sorting},
         {"when": "Fais le briefing", "once": json.dumps(
             {"situation": "Deux messages.",
              "cartes": [{"id": mail, "suites": ["repondre"], "motif": "vite"}
                         for mail in MAILS]})},
         {"when": "Classe ces e-mails", "once": sorting, "heldUntil": release}]
chats += [{"when": "Corps " + mail, "once": json.dumps(
    {"sujet": "Re: Sujet " + mail, "corps": "Brouillon " + mail})} for mail in MAILS]
chats += [{"when": "Consigne : plus court " + mail, "once": json.dumps(
    {"sujet": "Re: Sujet " + mail, "corps": "Repris " + mail})} for mail in MAILS]
script = {"models": [{"name": "gemma4:12b", "capabilities": ["completion", "tools"],
                      "contextLength": 32768}], "chats": chats}
record = os.path.join(work, "requests.jsonl")
model = subprocess.Popen([standin, "model", "--script",
                          written(work, "script.json", json.dumps(script)), "--record", record],
                         stdout=subprocess.PIPE)
environment = dict(os.environ, OLLAMA_HOST=json.loads(model.stdout.readline())["host"],
                   KORVU_IMAP_URL=servers["imap"], KORVU_SMTP_URL=servers["smtp"])

window = subprocess.Popen(trusting(work, servers["certificate"]) + [korvu], env=environment)


def stop(failure):
    if failure:
        shoot("mail-reworks-failure")
    if window.poll() is None:
        window.kill()
        window.wait()
    for peer in (model, peers):
        peer.terminate()
        peer.wait()
    sys.exit(failure)


def chat_requests():
    """The bodies of the chat requests the model server received, in order."""
    with open(record) as lines:
        return [line["body"] for line in map(json.loads, lines)
                if line.get("path") == "/api/chat"]


# ----- The window, over the bus -----

def all_of(role, name):
    return window_mail.all_of(window.pid, role, name)


def named(name):
    """Any node of the window with that name."""
    for node in window_driver.nodes(window.pid):
        try:
            if node.get_name() == name:
                return node
        except Exception:
            pass
    return None


def taken(field):
    """An instruction field emptied, or gone with its row."""
    try:
        return field is None or shown_text(field) == "" or not field.get_state_set().contains(
            Atspi.StateType.SHOWING)
    except Exception:
        return True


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
    shown = window_driver.shown_names(window.pid)
    stop("the window never showed %s; it shows: %s" % (what, "; ".join(shown[:80])))


def one(role, name, count=1):
    """The controls of that role and name once there are `count` of them, top first."""
    def shown():
        found = all_of(role, name)
        return found if len(found) == count else None
    found = wait(shown, "%d × %s" % (count, name))
    return sorted(found, key=lambda node: node.get_extents(Atspi.CoordType.SCREEN).y)


def in_draft(mail, role, name):
    """A control of the draft to mail, found afresh: the desk's rows may show through new
    nodes, and move as the rows above them open and close."""
    card = named("Brouillon — pour %s@example.org" % mail)
    return window_driver.find_among(window_driver.descendants(card), role, name) if card else None


def instruction_field(mail):
    return in_draft(mail, Atspi.Role.TEXT, INSTRUCTION)


def place(mail, role, name):
    """Where the draft's control shows, once it has a place."""
    control = in_draft(mail, role, name)
    box = control.get_extents(Atspi.CoordType.SCREEN) if control else None
    return (box.x, box.y, box.width, box.height) if box and box.width > 0 else None


def settled(mail, role, name):
    """The draft's control's place once it keeps it: the same at two reads in a row."""
    last = [None]

    def still():
        now = place(mail, role, name)
        kept = now is not None and now == last[0]
        last[0] = now
        return now if kept else None
    return wait(still, "“%s” of the draft to %s in its place" % (name, mail))


def bring_into_view(mail, role, name):
    """Turns the wheel over the desk's turns, as a person does, until the draft's control
    shows whole between the desk's title and its command bar; then it is found afresh."""
    title = one(Atspi.Role.LABEL, "Le Bureau")[0].get_extents(Atspi.CoordType.SCREEN)
    command = one(Atspi.Role.TEXT, "Commande au secrétaire")[0].get_extents(
        Atspi.CoordType.SCREEN)
    frame = one(Atspi.Role.FRAME, "Korvu")[0].get_extents(Atspi.CoordType.SCREEN)
    # The command field is centred in the bar at the window's foot: the turns end at its top.
    middle = command.y + command.height // 2
    top, bottom = title.y + title.height, 2 * middle - (frame.y + frame.height)
    over = (command.x + command.width // 2, (top + bottom) // 2)
    while True:
        _, y, _, height = before = settled(mail, role, name)
        if y < top:
            notches = -1
        elif y + height > bottom:
            notches = 1
        else:
            return in_draft(mail, role, name)
        window_driver.wheel(*over, notches)
        wait(lambda: place(mail, role, name) != before, "the desk scrolled")


def give(mail, text):
    """Types the instruction in the draft's row and gives it with Return."""
    click(bring_into_view(mail, Atspi.Role.TEXT, INSTRUCTION))
    wait(lambda: instruction_field(mail).get_state_set().contains(Atspi.StateType.FOCUSED),
         "the instruction field for %s focused" % mail)
    for character in text:
        key("space" if character == " " else character)
    wait(lambda: shown_text(instruction_field(mail)) == text, "“%s” typed" % text)
    key("Return")
    wait(lambda: taken(instruction_field(mail)), "the instruction for %s taken" % mail)


# ----- The steps -----

click(wait(lambda: window_driver.find(window.pid, Atspi.Role.PUSH_BUTTON,
                                      "Continuer sans compte"), "the sign-in gate"))
# On a loaded machine a press that comes while the gate still goes is lost: pressed again
# until the mail area shows (opening it twice opens it once).
for attempt in range(3):
    click(one(Atspi.Role.PUSH_BUTTON, "Courriel")[0])
    shown_by = time.monotonic() + LIMIT / 8
    while time.monotonic() < shown_by and not all_of(Atspi.Role.LABEL, "Le Bureau"):
        time.sleep(0.2)
    if all_of(Atspi.Role.LABEL, "Le Bureau"):
        break
# The desk fetches, sorts and briefs: a card with "Répondre" for each mail. Each draft proposed
# opens its mail's folder over the desk.
for number, mail in enumerate(MAILS):
    click(one(Atspi.Role.PUSH_BUTTON, "Répondre", len(MAILS))[number])
    wait(lambda: named("Brouillon — pour %s@example.org" % mail), "the draft for " + mail)
    click(one(Atspi.Role.PUSH_BUTTON, "Refermer le dossier")[0])
    wait(lambda: not all_of(Atspi.Role.PUSH_BUTTON, "Refermer le dossier"), "the folder closed")
log("two drafts proposed")

# Each row opened has its place before the next button is read: the rows below move down.
for mail in MAILS:
    click(bring_into_view(mail, Atspi.Role.PUSH_BUTTON, "Reprendre"))
    settled(mail, Atspi.Role.TEXT, INSTRUCTION)
# The desk's own "Relever" (the area's header has one too, above it).
asked = len(chat_requests())
click(one(Atspi.Role.PUSH_BUTTON, "Relever", 2)[1])
wait(lambda: any("Classe ces e-mails" in body for body in chat_requests()[asked:]),
     "the sorting asked for again")
for mail in MAILS:
    give(mail, "plus court " + mail)
log("both instructions given while the desk sorts")
shoot("mail-reworks-waiting")
if any("Consigne : " in body for body in chat_requests()):
    stop("an instruction left before the desk was free")

open(release, "w").close()


def reworks():
    return [mail for body in chat_requests() for mail in MAILS
            if "Consigne : plus court " + mail in body]


seen = wait(lambda: reworks() if len(reworks()) >= len(MAILS) else None, "both reworks asked")
log("rework requests in the order", seen)
if seen != MAILS:
    stop("the rework requests came as %s, not %s" % (seen, MAILS))
# Both drafts show their reworked text.
wait(lambda: sorted(shown_text(body) for body in all_of(Atspi.Role.TEXT, "Texte du brouillon"))
     == ["Repris " + mail for mail in MAILS], "the reworked drafts")

window_driver.close_button(window.pid)
try:
    status = window.wait(timeout=LIMIT)
except subprocess.TimeoutExpired:
    stop("the window did not quit by its close button")
if status != 0:
    stop("the window ended with %s" % ("signal %d" % -status if status < 0
                                       else "exit status %d" % status))
log("closed with exit status 0")
stop(0)
