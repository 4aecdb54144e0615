#!/usr/bin/env python3
"""The window as a screen reader finds it: tarvello's accessibility tree read through AT-SPI (pyatspi), and the
keyboard driven with xdotool. Used by accessibility_end_to_end.sh; each command prints what it found and exits
with status 1 when that is not what it should be.

  accessibility_walk.py PID wait-rows ROWS         the program's tree is up, its file list holds ROWS rows
  accessibility_walk.py PID check WINDOW           every control of WINDOW (button, list box, list, table,
                                                   slider, spin box, check box, page tab, text field, link,
                                                   menu item, ...) has a name, nothing that takes the
                                                   keyboard lacks a role, every list box has its label
  accessibility_walk.py PID row ROW TEXT           row ROW of the file list reads TEXT (waits for it)
  accessibility_walk.py PID cycle KEY NAME...      pressing KEY (Tab, shift+Tab) goes through NAME... in order
                                                   and back to where it began
  accessibility_walk.py PID go KEY NAME            presses KEY until NAME has the keyboard
  accessibility_walk.py PID moves NAME             the value of the slider NAME grows (the playback goes on)
  accessibility_walk.py PID window TITLE           a window titled TITLE is up and active

A control is called what a screen reader says: its name; for a combo box, whose name is its current entry
(Qt's way on Linux), the label it is labelled by, without the label's colon. Every wait has a bound.
"""

import re
import subprocess
import sys
import time

from atspi_tree import application_of, children_of, pyatspi

# The roles of controls a user works: each must say what it is called.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_PAGE_TAB_LIST,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_MENU,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM,
    pyatspi.ROLE_RADIO_MENU_ITEM,
}
NO_ROLE = {pyatspi.ROLE_INVALID, pyatspi.ROLE_UNKNOWN}
WAIT_SECONDS = 60  # a bound for what the program brings about, on a machine that may be loaded


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def application(pid, seconds=WAIT_SECONDS):
    """The program's accessible application, once it is on the desktop."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            app = application_of(pid)
            if app is not None:
                return app
        except Exception:  # the registry is still starting: asked again
            pass
        if time.monotonic() > deadline:
            fail("the program (process %d) is not on the accessibility bus after %d s" % (pid, seconds))
        time.sleep(0.2)


def walk(node, into_tables=False):
    """node and everything below it, parents first. A table's cells are left out unless asked for."""
    yield node
    if node.getRole() == pyatspi.ROLE_TABLE and not into_tables:
        return
    for child in children_of(node):
        if child is not None:
            yield from walk(child, into_tables)


def label_of(node):
    """The text of the label node is labelled by, without its colon; empty without one."""
    for relation in node.getRelationSet():
        if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
            continue
        for index in range(relation.getNTargets()):
            target = relation.getTarget(index)
            if target.getRole() == pyatspi.ROLE_LABEL and target.name.strip():
                return re.sub(r"\s*:\s*$", "", target.name.strip())
    return ""


def said(node):
    """What a screen reader calls the control."""
    if node.getRole() == pyatspi.ROLE_COMBO_BOX:
        return label_of(node)
    return node.name


def windows(app):
    return [window for window in children_of(app) if window is not None]


def window_titled(app, title):
    for window in windows(app):
        if window.name == title:
            return window
    return None


def file_list(app):
    for window in windows(app):
        for node in walk(window):
            if node.getRole() == pyatspi.ROLE_TABLE and node.name == "Video Files":
                return node
    fail("no table named \"Video Files\" in the window")


def describe(node):
    if node is None:
        return "nothing"
    return "%s \"%s\"" % (node.getRoleName(), node.name)


def check(app, title):
    window = window_titled(app, title)
    if window is None:
        fail("no window \"%s\" among %s" % (title, [w.name for w in windows(app)]))
    problems = []
    counts = {}
    for node in walk(window):
        role = node.getRole()
        if role in NO_ROLE and node.getState().contains(pyatspi.STATE_FOCUSABLE):
            problems.append("%s (in %s) takes the keyboard but has no role" % (describe(node), describe(node.parent)))
        if role not in CONTROL_ROLES:
            continue
        counts[node.getRoleName()] = counts.get(node.getRoleName(), 0) + 1
        if not node.name.strip():
            problems.append("%s (in %s) has no name" % (describe(node), describe(node.parent)))
        if role == pyatspi.ROLE_COMBO_BOX and not label_of(node):
            problems.append("%s (in %s) is labelled by no label" % (describe(node), describe(node.parent)))
    print("%s: %s" % (title, ", ".join("%d %s" % (n, role) for role, n in sorted(counts.items()))))
    if problems:
        fail("\n  ".join(["controls a screen reader cannot tell apart:"] + problems))
    if sum(counts.values()) < 3:
        fail("only %d controls found in \"%s\"" % (sum(counts.values()), title))


def wait_rows(app, rows):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        table = file_list(app)
        found = table.queryTable().nRows
        if found >= rows:
            print("the file list holds %d row(s)" % found)
            return
        if time.monotonic() > deadline:
            fail("the file list holds %d row(s), not %d" % (found, rows))
        time.sleep(0.2)


def row(app, number, text):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        cell = file_list(app).queryTable().getAccessibleAt(number, 0)
        reads = cell.name if cell is not None else "(no cell)"
        if reads == text:
            print("row %d reads \"%s\"" % (number, reads))
            return
        if time.monotonic() > deadline:
            fail("row %d reads \"%s\", not \"%s\"" % (number, reads, text))
        time.sleep(0.2)


def focusable_controls(app):
    """Every focusable control of the program's windows, parents before children; a combo box's list and the
    cells of the file list are the control's own."""
    found = []
    for window in windows(app):
        for node in walk(window):
            if node.getState().contains(pyatspi.STATE_FOCUSABLE) and node.getRole() not in NO_ROLE:
                found.append(node)
    return found


def focused(controls):
    """The control with the keyboard: the innermost of those that say they have it (a tab widget says so for
    its tab bar). A page tab is left out: Qt says the page on top is focused wherever the keyboard is."""
    holder = None
    for node in controls:
        try:
            if node.getRole() != pyatspi.ROLE_PAGE_TAB and node.getState().contains(pyatspi.STATE_FOCUSED):
                holder = node
        except Exception:
            continue  # gone since the walk
    return holder


def press(key, controls, before, seconds=10):
    """Presses key and waits until the keyboard has gone somewhere else; returns where."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
    deadline = time.monotonic() + seconds
    while True:
        now = focused(controls)
        if now is not None and (before is None or now != before):
            return now
        if time.monotonic() > deadline:
            return now
        time.sleep(0.05)


def cycle(app, key, expected):
    controls = focusable_controls(app)
    start = focused(controls)
    if start is None:
        fail("no control has the keyboard")
    visited = []
    current = start
    for _ in range(len(expected) + 5):
        current = press(key, controls, current)
        if current is None:
            visited.append("(nothing)")
            break
        visited.append(said(current))
        if current == start:
            break
    print("%s from \"%s\": %s" % (key, said(start), " | ".join(visited)))
    if visited != expected:
        fail("%s went through %s, not %s" % (key, visited, expected))


def go(app, key, name):
    controls = focusable_controls(app)
    current = focused(controls)
    deadline = time.monotonic() + WAIT_SECONDS
    for _ in range(len(controls)):
        if current is not None and said(current) == name:
            print("\"%s\" has the keyboard" % name)
            return
        if time.monotonic() > deadline:
            break
        current = press(key, controls, current)
    fail("%s never reached \"%s\" (last at %s)" % (key, name, describe(current)))


def moves(app, name):
    for window in windows(app):
        for node in walk(window):
            if node.getRole() == pyatspi.ROLE_SLIDER and node.name == name:
                value = node.queryValue()
                first = value.currentValue
                deadline = time.monotonic() + WAIT_SECONDS
                seen = [first]
                while len(set(seen)) < 3 or seen[-1] <= first:
                    if time.monotonic() > deadline:
                        fail("the slider \"%s\" stays at %s" % (name, seen))
                    time.sleep(0.2)
                    if value.currentValue != seen[-1]:
                        seen.append(value.currentValue)
                print("the slider \"%s\" moves: %s" % (name, seen))
                return
    fail("no slider named \"%s\"" % name)


def wait_window(app, title):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        window = window_titled(app, title)
        if window is not None and window.getState().contains(pyatspi.STATE_ACTIVE):
            print("the window \"%s\" is up" % title)
            return
        if time.monotonic() > deadline:
            fail("no active window \"%s\" among %s" % (title, [w.name for w in windows(app)]))
        time.sleep(0.1)


def main(arguments):
    if len(arguments) < 2:
        fail(__doc__)
    app = application(int(arguments[0]))
    command, rest = arguments[1], arguments[2:]
    if command == "wait-rows":
        wait_rows(app, int(rest[0]))
    elif command == "check":
        check(app, rest[0])
    elif command == "row":
        row(app, int(rest[0]), rest[1])
    elif command == "cycle":
        cycle(app, rest[0], rest[1:])
    elif command == "go":
        go(app, rest[0], rest[1])
    elif command == "moves":
        moves(app, rest[0])
    elif command == "window":
        wait_window(app, rest[0])
    else:
        fail("unknown command %s\n%s" % (command, __doc__))


if __name__ == "__main__":
    main(sys.argv[1:])
