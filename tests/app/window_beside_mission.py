#!/usr/bin/python3
"""A window and a command-line mission on one project at once. The window runs a queued mission
while `korvu --mission` runs its own request in the same project; both model answers are held
by the stand-in until both requests are in flight. Afterwards every conversation, title, usage
line and mission of both is on disk.

Usage: window_beside_mission.py KORVU KORVU_STANDIN, in a throwaway home, under an X server,
with QT_QPA_PLATFORM=xcb. The window pumps its missions on its 20-second tick: the test runs
well over 10 s.
"""
import atexit
import glob
import json
import os
import signal
import subprocess
import sys
import uuid

from window_driver import log, wait_for

korvu, standin = sys.argv[1], sys.argv[2]
work = os.environ.get("TMPDIR", "/tmp")
home = os.environ["HOME"]
# How long one thing the program does may take on a loaded machine.
LIMIT = 180
MODEL = "gemma4:12b"
PROJECT = "partage"
FROM_WINDOW = "Travail de la fenetre"
FROM_LINE = "Travail de la ligne de commande"


def streamed(text, done=False):
    line = {"model": MODEL, "message": {"role": "assistant", "content": text}, "done": done}
    if done:
        line.update(done_reason="stop", prompt_eval_count=321, eval_count=12)
    return line


released = os.path.join(work, "released")
record = os.path.join(work, "record.jsonl")
script = {"models": [{"name": MODEL, "capabilities": ["completion", "tools"],
                      "contextLength": 32768}],
          "chats": [{"when": prompt, "heldUntil": released,
                     "lines": [streamed("Fait : " + prompt), streamed("", done=True)]}
                    for prompt in (FROM_WINDOW, FROM_LINE)]}
with open(os.path.join(work, "script.json"), "w") as out:
    json.dump(script, out)
server = subprocess.Popen([standin, "model", "--script", os.path.join(work, "script.json"),
                           "--record", record], stdout=subprocess.PIPE)
started = [server]


@atexit.register
def end_the_rest():
    """A check that fails ends the test where it stands: nothing it started outlives it."""
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()


environment = dict(os.environ, OLLAMA_HOST=json.loads(server.stdout.readline())["host"])
headless = dict(environment, QT_QPA_PLATFORM="offscreen")


def received(prompt):
    if not os.path.exists(record):
        return False
    with open(record) as lines:
        return any(prompt in line for line in lines)


# The project, made by a first run from the command line (its answer is not held).
made = subprocess.run([korvu, "--mission", PROJECT, "Bonjour"], env=headless,
                      capture_output=True, text=True, timeout=LIMIT)
if made.returncode != 0:
    sys.exit("the first run ended with %d: %s" % (made.returncode, made.stderr))
projects = glob.glob(home + "/**/Korvu/projects", recursive=True)
if len(projects) != 1:
    sys.exit("no single projects folder under the home: %s" % projects)
data = os.path.dirname(projects[0])
chats = os.path.join(data, "projects", PROJECT, "chat")
before = set(glob.glob(os.path.join(chats, "chat_*.json")))

# A mission waiting for the window.
mission_id = str(uuid.uuid4()).upper()
with open(os.path.join(data, "missions.json"), "w") as out:
    json.dump([{"id": mission_id, "projectId": PROJECT, "prompt": FROM_WINDOW,
                "status": "enAttente", "createdAt": 700000000, "summary": "",
                "filesChanged": [], "stepCount": 0}], out)


def mission():
    with open(os.path.join(data, "missions.json")) as stored:
        return next((m for m in json.load(stored) if m["id"] == mission_id), None)


window = subprocess.Popen([korvu], env=environment, stdout=subprocess.DEVNULL)
line = subprocess.Popen([korvu, "--mission", PROJECT, FROM_LINE], env=headless,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
started += [window, line]
wait_for("both requests in flight", lambda: received(FROM_WINDOW) and received(FROM_LINE),
         LIMIT)
log("both requests are in flight")
open(released, "w").close()

titles_path = os.path.join(chats, "titres.json")


def titles():
    if not os.path.exists(titles_path):
        return {}
    with open(titles_path) as stored:
        return json.load(stored)


def holding(prompt):
    """The conversations made by the two runs that hold the prompt and its answer."""
    found = []
    for path in sorted(set(glob.glob(os.path.join(chats, "chat_*.json"))) - before):
        with open(path) as conversation:
            text = conversation.read()
        if prompt in text and ("Fait : " + prompt) in text:
            found.append(os.path.basename(path)[:-5])
    return found


problems = []
out, err = line.communicate(timeout=LIMIT)
if line.returncode != 0:
    sys.exit("the command-line mission ended with %d: %s" % (line.returncode, err))
# The command line's title is asked as its turn closes: on disk once the process has ended.
if not all(name in titles() for name in holding(FROM_LINE)):
    problems.append("the command-line mission ended before its conversation's title was written")
wait_for("the window's mission ended",
         lambda: mission()["status"] not in ("enAttente", "enCours"), LIMIT)
finished = mission()
# The window lives on: its mission's title comes once the model has given it.
wait_for("the window's mission titled",
         lambda: finished.get("conversationId") in titles(), LIMIT)
window.send_signal(signal.SIGTERM)
if window.wait(LIMIT) != 0:
    sys.exit("the window ended with %d" % window.returncode)
server.terminate()

if finished["status"] != "terminee":
    problems.append("the window's mission ended %s" % finished["status"])
with open(os.path.join(data, "missions.json")) as stored:
    if len(json.load(stored)) != 1:
        problems.append("missions.json does not hold exactly the one mission")

stored_titles = titles()
for prompt in (FROM_WINDOW, FROM_LINE):
    found = holding(prompt)
    if len(found) != 1:
        problems.append("no conversation holds %r and its answer" % prompt)
        continue
    if prompt == FROM_WINDOW and finished.get("conversationId") != found[0]:
        problems.append("the mission does not name its conversation")
    if not stored_titles.get(found[0]):
        problems.append("no title for the conversation of %r" % prompt)

with open(os.path.join(data, "usage.jsonl")) as ledger:
    usage = [json.loads(entry) for entry in ledger if entry.strip()]
# One line per model answer; the two held answers are the ones that count 321 prompt tokens.
held = [entry for entry in usage
        if entry.get("project") == PROJECT and entry.get("promptTokens") == 321]
if len(held) != 2:
    problems.append("usage.jsonl holds %d lines of the two answers" % len(held))

if problems:
    sys.exit("\n".join(problems))
log("both runs are whole on disk")
