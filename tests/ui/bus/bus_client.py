#!/usr/bin/python3
"""Reads and drives one window over the accessibility bus, as a screen reader or voice control
does: the test that starts the window sends one command a line on stdin and reads one JSON
answer a line on stdout.

Commands:
  wait PID           waits until the program of that process is on the bus
  buttons [rows]     the enabled, showing, named controls that offer "Press" (with "rows",
                     the list rows that offer it too)
  press [ROLE, NAME, N]  presses the Nth such control through the bus's own action and tells
                     whether it acted by an effect of its own on what shows (a menu item's own
                     effect, which its menu closing would hide, is the test's to check)
  passwords SECRET   password fields that show text or have no name, nodes that show SECRET
  behind [SHEETS]    showing controls outside the open dialog (or the topmost of the sheets
                     titled SHEETS, topmost first)
  roles              the role, name and selected state of each showing node
  heard TEXT         whether any event of the window carried that text
  focus              the focused control: its role, name, extents, inside the dialog or not,
                     showing or not
  state [ROLE, NAME] whether the first showing node of that role and name is enabled,
                     sensitive, and offered by "buttons"
  turned             the controls the window said turned enabled or disabled since last asked
  scrollbars         each showing scroll bar's value as the bus reads it: its lowest, highest and
                     current value and its extents on the screen
  scroll N VALUE     sets the value of the Nth showing scroll bar over the bus
  probe              how long the window took to answer one call, in seconds
  watch SECONDS      probes the window over SECONDS: the longest answer and how many calls
  fields             the editable text fields that show: [ROLE, NAME, N]
  take [ROLE, NAME, N]  gives that field the focus through the bus
  text [ROLE, NAME, N]  that field's length and its first 200 characters
"""
import json
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The action's name is the one the bus carries, whatever the bindings call it now.
warnings.filterwarnings("ignore", category=DeprecationWarning)
# A call to the window waits as long as the tests wait for anything, not the library's 0.8 s: on
# a loaded machine a slower answer would drop that node and all under it from a walk, and a
# control would read as gone.
Atspi.set_timeout(30000, 30000)

S = Atspi.StateType
# What a person presses: buttons, toggles, menu items, links, page tabs.
PRESSABLE = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX,
    Atspi.Role.RADIO_BUTTON, Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM,
    Atspi.Role.RADIO_MENU_ITEM, Atspi.Role.LINK, Atspi.Role.PAGE_TAB, Atspi.Role.MENU,
    Atspi.Role.PUSH_BUTTON_MENU,
}
# Rows of a list that a press chooses or opens: pressed where a state asks for them.
ROWS = {Atspi.Role.LIST_ITEM}
MENU_ITEMS = {Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}
# Controls whose press chooses them: pressing the one already chosen (checked, or selected as
# any chosen control is) changes nothing.
CHOSEN_BY_PRESS = {Atspi.Role.RADIO_BUTTON, Atspi.Role.PAGE_TAB, Atspi.Role.RADIO_MENU_ITEM}

app = None
# The changes the window announced on the bus since the last press.
announced = []
# What a person is told of: a control that shows, hides, is checked, selected, expanded, renamed,
# or added or removed. Focus moves and caret moves are left out: they follow the press itself.
ANNOUNCED = (
    "object:state-changed:showing", "object:state-changed:visible",
    "object:state-changed:checked", "object:state-changed:selected",
    "object:state-changed:expanded", "object:state-changed:enabled",
    "object:state-changed:sensitive",
    "object:children-changed", "object:property-change:accessible-name",
    "object:text-changed", "window:",
)


# Every text the window's events carried, as a screen reader hears them.
texts_heard = []


# The control that last took the focus, as the window announced it.
focused = [None]

# [name, enabled] of each control the window said turned enabled or disabled.
turned_heard = []


def hear_turned(event):
    if event.type.startswith("object:state-changed:enabled"):
        turned_heard.append([name_of(event.source), bool(event.detail1)])


# The pressed control, while its press is watched.
pressed = [None]
# Effects heard since the last press: a text changed outside the pressed control, or the
# pressed control renamed (as "Préparer une réponse" turns "Je rédige…" while it works, which
# may be over before what shows is read again).
texts_changed = []


def heard(event):
    if event.type.startswith("object:state-changed:focused"):
        if event.detail1:
            focused[0] = event.source
        return
    announced.append(event.type)
    if pressed[0] is None:
        return
    if event.type.startswith("object:text-changed") and event.source != pressed[0]:
        texts_changed.append("the text of the %s \"%s\" changed" % (
            role_name(event.source), name_of(event.source)))
    elif event.type.startswith("object:property-change:accessible-name") and \
            event.source == pressed[0]:
        texts_changed.append("it was renamed \"%s\"" % name_of(event.source))
    hear_turned(event)
    if isinstance(event.any_data, str) and event.any_data:
        texts_heard.append(event.any_data)


listener = Atspi.EventListener.new(heard)


def answer(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def states(node):
    try:
        return node.get_state_set()
    except Exception:
        return None


def state_names(node):
    s = states(node)
    if s is None:
        return []
    return [Atspi.StateType(v).value_nick for v in range(int(S.LAST_DEFINED)) if s.contains(v)]


def showing(node):
    s = states(node)
    return s is not None and s.contains(S.SHOWING) and s.contains(S.VISIBLE)


def walk(node):
    """Every showing node under `node`, depth first."""
    for child in children(node):
        if not showing(child):
            continue
        yield child
        yield from walk(child)


def frame():
    for child in children(app):
        if child.get_role() == Atspi.Role.FRAME:
            return child
    return app


def role_name(node):
    try:
        return node.get_role_name()
    except Exception:
        return "?"


def name_of(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def description_of(node):
    try:
        return node.get_description() or ""
    except Exception:
        return ""


def action_names(node):
    try:
        n = Atspi.Action.get_n_actions(node)
        return [Atspi.Action.get_action_name(node, i) for i in range(n)]
    except Exception:
        return []


# Bounds a walk up the parents: a node whose parent chain loops ends it.
DEPTH = 60


def pressables(rows=False):
    found = []
    counts = {}
    for node in walk(app):
        role = node.get_role()
        if role not in PRESSABLE and not (rows and role in ROWS):
            continue
        key = (role_name(node), name_of(node))
        counts[key] = counts.get(key, 0) + 1
        if offered(node):
            found.append((key[0], key[1], counts[key] - 1, node))
    return found


def offered(node):
    """Whether a pressable node is one the tests press: named, enabled, with a press action."""
    s = states(node)
    if not name_of(node).strip() or not s.contains(S.ENABLED):
        return False
    actions = action_names(node)
    return "Press" in actions or "Toggle" in actions


def find(role, name, index):
    for r, n, i, node in pressables(rows=True):
        if (r, n, i) == (role, name, index):
            return node
    return None


def wait(pid):
    global app
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for child in children(desktop):
            try:
                if child.get_process_id() == pid:
                    app = child
                    for kind in ANNOUNCED + ("object:state-changed:focused",):
                        listener.register(kind)
                    return {"ok": True}
            except Exception:
                pass
        time.sleep(0.2)
    return {"ok": False, "error": "the program never showed on the bus"}


# The states of what shows whose change a person perceives after a press.
SEEN_STATES = (S.CHECKED, S.SELECTED, S.EXPANDED, S.ENABLED)


def seen():
    """What shows, as a person perceives it: each showing node's role, name and seen states."""
    out = []
    for node in walk(app):
        s = states(node)
        out.append((role_name(node), name_of(node),
                    tuple(bool(s is not None and s.contains(v)) for v in SEEN_STATES)))
    return out


def press(spec):
    """Presses a control and tells whether it acted by an effect of its own: what shows changed
    (a sheet or page opened or closed, a node added, removed, renamed, checked, selected,
    expanded, turned enabled or disabled), a text changed elsewhere, or a window opened. The
    press itself is none: the control's pressed and focused states, the caret."""
    role, name, index = json.loads(spec)
    # A control is pressed once it is offered, as a person waits for it: a button the window
    # holds for a moment after its sheet shows reads disabled until then.
    node = find(role, name, index)
    deadline = time.monotonic() + 10
    while node is None and time.monotonic() < deadline:
        pump(0.1)
        node = find(role, name, index)
    if node is None:
        return {"acted": False, "error": "no longer there"}
    s = states(node)
    # The page, conversation or request already shown.
    if s.contains(S.SELECTED) or (node.get_role() in CHOSEN_BY_PRESS and s.contains(S.CHECKED)):
        return {"acted": True, "skipped": "already chosen"}
    actions = action_names(node)
    which = "Press" if "Press" in actions else "Toggle"
    checkable = states(node).contains(S.CHECKABLE)
    checked = states(node).contains(S.CHECKED)
    pump(0.2)
    before = seen()
    announced.clear()
    texts_changed.clear()
    pressed[0] = node
    ok = Atspi.Action.do_action(node, actions.index(which))
    # A bound for a press that does nothing; one that acts ends the wait at its first effect.
    deadline = time.monotonic() + 10
    effect = None
    looked = 0
    while time.monotonic() < deadline and effect is None:
        pump(0.05)
        if texts_changed:
            effect = texts_changed[0]
        elif len(announced) > looked:
            looked = len(announced)
            if any(kind.startswith("window:") for kind in announced):
                effect = "a window opened or closed"
            elif seen() != before:
                effect = "what shows changed"
    pressed[0] = None
    if effect is None:
        return {"acted": False, "ok": bool(ok), "states": state_names(node),
                "heard": sorted(set(announced))}
    # A toggle pressed once flips; pressed twice it would look untouched.
    if checkable:
        pump(0.3)
        after = states(node)
        if after is not None and after.contains(S.CHECKED) == checked:
            return {"acted": False, "ok": bool(ok), "error": "its checked state did not flip"}
    return {"acted": True, "ok": bool(ok), "effect": effect}


def press_now(spec):
    """Presses a control the moment it is offered, with no look at what shows first: as a
    person quick to answer does. Tells whether it was there to press."""
    role, name, index = json.loads(spec)
    node = find(role, name, index)
    if node is None:
        return {"found": False}
    actions = action_names(node)
    ok = Atspi.Action.do_action(node, actions.index("Press"))
    return {"found": True, "ok": bool(ok)}


def pump(seconds):
    """Lets the bus deliver the window's events for that long."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def dialogs():
    return [node for node in walk(app) if node.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT)]


def inside(node, container):
    for _ in range(DEPTH):
        if node is None:
            return False
        if node == container:
            return True
        try:
            node = node.get_parent()
        except Exception:
            return False
    return False


def nearest_dialog(node):
    for _ in range(DEPTH):
        if node is None:
            return None
        try:
            node = node.get_parent()
        except Exception:
            return None
        if node is not None and node.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT):
            return node
    return None


def behind(sheets=None):
    """Showing controls that lie outside the topmost dialog, apart from the menu bar. With
    `sheets`, the titles of the modal sheets shown, the topmost first: the topmost is the one
    with that title, and a dialog that is none of them (a popover) shows in front."""
    open_dialogs = dialogs()
    if sheets:
        open_dialogs = [d for d in open_dialogs if name_of(d) == sheets[0]]
    if not open_dialogs:
        return {"dialog": None, "behind": []}
    top = open_dialogs[-1]
    out = []
    for node in walk(frame()):
        if node.get_role() not in PRESSABLE and node.get_role() not in (
                Atspi.Role.ENTRY, Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT):
            continue
        # An open menu shows over everything, the dialog included.
        if inside(node, top) or menu_bar_item(node) or node.get_role() in MENU_ITEMS:
            continue
        if sheets:
            dialog = nearest_dialog(node)
            if dialog is not None and name_of(dialog) not in sheets:
                continue
        out.append(role_name(node) + " \"" + name_of(node) + "\"")
    return {"dialog": name_of(top), "behind": out}


def menu_bar_item(node):
    for _ in range(DEPTH):
        if node is None:
            return False
        if node.get_role() == Atspi.Role.MENU_BAR:
            return True
        try:
            node = node.get_parent()
        except Exception:
            return False
    return False


def passwords(secret):
    """Password fields that give their text, and any node whose name, description or text
    holds the secret."""
    faults = []
    names = []
    for node in walk(app):
        for what, text in (("name", name_of(node)), ("description", description_of(node))):
            if secret and secret in text:
                faults.append("the %s \"%s\" gives the secret in its %s" % (
                    role_name(node), name_of(node), what))
        if node.get_role() != Atspi.Role.PASSWORD_TEXT:
            continue
        names.append(name_of(node))
        try:
            text = Atspi.Text.get_text(node, 0, -1)
        except Exception:
            text = ""
        if text:
            faults.append("the password field \"%s\" shows its text" % name_of(node))
        if not name_of(node).strip():
            faults.append("a password field has no name")
    return {"faults": faults, "names": names}


def focused_now(node):
    s = states(node) if node is not None else None
    return s is not None and s.contains(S.FOCUSED)


def focus():
    """The focused control, and the dialog it lies in, if any."""
    pump(0.2)
    node = focused[0]
    if not focused_now(node):
        # Not announced since: the whole window is looked through.
        node = next((n for n in walk(app) if focused_now(n)), None)
    if node is None:
        return {"role": None}
    try:
        box = Atspi.Component.get_extents(node, Atspi.CoordType.WINDOW)
        extents = [box.x, box.y, box.width, box.height]
    except Exception:
        extents = None
    dialog = node
    for _ in range(DEPTH):
        if dialog is None or dialog.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT):
            break
        try:
            dialog = dialog.get_parent()
        except Exception:
            dialog = None
    else:
        dialog = None
    return {"role": role_name(node), "name": name_of(node), "extents": extents,
            "inDialog": dialog is not None, "dialog": name_of(dialog) if dialog else None,
            "showing": showing(node)}


def probe():
    """One call the window's thread answers, and how long the answer took."""
    start = time.monotonic()
    Atspi.Component.get_extents(frame(), Atspi.CoordType.WINDOW)
    return {"seconds": time.monotonic() - start}


def watch(seconds):
    """The longest the window took to answer a call while probed over `seconds`."""
    end = time.monotonic() + seconds
    longest = 0.0
    count = 0
    while time.monotonic() < end:
        longest = max(longest, probe()["seconds"])
        count += 1
        time.sleep(0.02)
    return {"longest": longest, "count": count}


TEXT_FIELDS = {Atspi.Role.ENTRY, Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT}


def text_fields():
    found = []
    counts = {}
    for node in walk(app):
        if node.get_role() not in TEXT_FIELDS:
            continue
        s = states(node)
        if s is None or not s.contains(S.EDITABLE) or not s.contains(S.ENABLED):
            continue
        key = (role_name(node), name_of(node))
        counts[key] = counts.get(key, 0) + 1
        found.append((key[0], key[1], counts[key] - 1, node))
    return found


def field(spec):
    role, name, index = json.loads(spec)
    for r, n, i, node in text_fields():
        if (r, n, i) == (role, name, index):
            return node
    return None


def take(spec):
    node = field(spec)
    if node is None:
        return {"ok": False, "error": "no field " + spec}
    return {"ok": bool(Atspi.Component.grab_focus(node))}


def field_text(spec):
    node = field(spec)
    if node is None:
        return {"error": "no field " + spec}
    length = Atspi.Text.get_character_count(node)
    return {"length": length, "text": Atspi.Text.get_text(node, 0, min(length, 200))}


def caret_line():
    """The line that holds the caret of the focused text field, as a screen reader reads it."""
    pump(0.2)
    node = focused[0]
    if not focused_now(node):
        node = next((n for n in walk(app) if focused_now(n)), None)
    if node is None:
        return {"line": None}
    caret = Atspi.Text.get_caret_offset(node)
    found = Atspi.Text.get_text_at_offset(node, caret, Atspi.TextBoundaryType.LINE_START)
    return {"line": found.content, "caret": caret}


def state(spec):
    role, name = json.loads(spec)
    for node in walk(app):
        if role_name(node) == role and name_of(node) == name:
            s = states(node)
            return {"found": True, "enabled": bool(s.contains(S.ENABLED)),
                    "sensitive": bool(s.contains(S.SENSITIVE)),
                    "offered": node.get_role() in PRESSABLE and offered(node)}
    return {"found": False}


def turned():
    pump(0.5)
    heard_now = list(turned_heard)
    turned_heard.clear()
    return heard_now


def scroll_bars():
    return [node for node in walk(app) if node.get_role() == Atspi.Role.SCROLL_BAR]


def scroll_bar_values():
    out = []
    for node in scroll_bars():
        # On the screen: Qt 6.4 misplaces extents read in the window's frame.
        box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        out.append({"low": Atspi.Value.get_minimum_value(node),
                    "high": Atspi.Value.get_maximum_value(node),
                    "at": Atspi.Value.get_current_value(node),
                    "extents": [box.x, box.y, box.width, box.height]})
    return out


def scroll(argument):
    index, value = argument.split(" ")
    bars = scroll_bars()
    if int(index) >= len(bars):
        return {"ok": False, "error": "no scroll bar %s" % index}
    return {"ok": bool(Atspi.Value.set_current_value(bars[int(index)], float(value)))}


def main():
    for line in sys.stdin:
        words = line.rstrip("\n").split(" ", 1)
        command, argument = words[0], words[1] if len(words) > 1 else ""
        try:
            if command == "wait":
                answer(wait(int(argument)))
            elif command == "buttons":
                answer([[r, n, i] for r, n, i, _ in pressables(argument == "rows")])
            elif command == "press":
                answer(press(argument))
            elif command == "pressnow":
                answer(press_now(argument))
            elif command == "passwords":
                answer(passwords(argument))
            elif command == "behind":
                answer(behind(json.loads(argument) if argument else None))
            elif command == "roles":
                answer([[role_name(node), name_of(node),
                         bool(states(node).contains(S.SELECTED))] for node in walk(app)])
            elif command == "heard":
                pump(0.5)
                answer({"heard": any(argument in text for text in texts_heard)})
            elif command == "focus":
                answer(focus())
            elif command == "probe":
                answer(probe())
            elif command == "watch":
                answer(watch(float(argument)))
            elif command == "fields":
                answer([[r, n, i] for r, n, i, _ in text_fields()])
            elif command == "take":
                answer(take(argument))
            elif command == "text":
                answer(field_text(argument))
            elif command == "line":
                answer(caret_line())
            elif command == "state":
                answer(state(argument))
            elif command == "turned":
                answer(turned())
            elif command == "scrollbars":
                answer(scroll_bar_values())
            elif command == "scroll":
                answer(scroll(argument))
            else:
                answer({"error": "unknown command " + command})
        except Exception as error:  # the test reads the failure, the client goes on
            answer({"error": repr(error)})


if __name__ == "__main__":
    main()
