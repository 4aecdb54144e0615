#!/usr/bin/python3
"""Works a running program's windows through the accessibility bus (AT-SPI), as a screen reader or a voice
control does. It needs neither a pointer nor a keyboard, so it also drives a window on a Wayland compositor
without input devices, where xdotool cannot.

Usage: atspi_drive.py --pid PID [--timeout SECONDS] COMMAND [ARGUMENT...]

The program is found by its process id. An object is named by a path of accessible names joined by " > ",
each looked for among the descendants of the one before: "File > Exit", "Information > OK". Names are
compared without the blanks around them (a caption " Convert Now" is "Convert Now"); a role in brackets
stands for any object of that role ("[table]", "[push button]", as AT-SPI names roles). Where a path names
more than one object, those on screen count; more than one of them is an error.

Commands (each waits up to the timeout, 30 s unless given, for what it needs):
  wait-name PATH        until an object at PATH is on screen
  wait-gone PATH        until no object at PATH is on screen
  press PATH            runs the object's press (click, activate, toggle) action
  wait-rows PATH COUNT  until the table at PATH has COUNT rows
  select-row PATH ROW   selects row ROW (from 0) of the table at PATH
  set-value PATH VALUE  sets the value of a slider or a spin box
  text PATH             prints the object's text (a line edit, a label)
  extents PATH          prints "x y width height" of the object in its window's coordinates
  rows PATH             prints the column headers, then each row of the table: cells joined by " | "
  dump                  prints the tree: role, name, description, states, actions
Exit status: 0 done, 1 not done within the timeout (what was seen goes to stderr), 2 wrong usage.
"""

import argparse
import sys
import time

from atspi_tree import application_of, children_of, pyatspi

PATH_SEPARATOR = " > "
# Preferred in this order: a push button offers "Press", a menu item "Press" and "ShowMenu", a check box
# "Toggle" (the names are Qt's; other toolkits say "click" or "activate").
PRESS_ACTIONS = ("press", "click", "activate", "toggle")
POLL_SECONDS = 0.2


class NotDone(Exception):
    """What was wanted did not happen (yet); the text says what was seen instead."""


class Refused(Exception):
    """The program refused what was asked: asking again would not help, or would do it twice."""


def name_of(accessible):
    try:
        return (accessible.name or "").strip()
    except Exception:  # the object went away while it was read
        return ""


def descendants(root):
    pending = children_of(root)
    while pending:
        accessible = pending.pop(0)
        yield accessible
        pending.extend(children_of(accessible))


def role_of(accessible):
    try:
        return accessible.getRoleName()
    except Exception:
        return "?"


def matches(accessible, element):
    if element.startswith("[") and element.endswith("]"):
        return role_of(accessible) == element[1:-1]
    return name_of(accessible) == element


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def identity(accessible):
    """Objects of one program are told apart by their D-Bus object path."""
    return accessible.path


def application(pid):
    app = application_of(pid)
    if app is None:
        raise NotDone("no application with process id %d on the accessibility bus" % pid)
    app.clear_cache()
    return app


def find_all(app, path):
    """The objects at path: those on screen, or all of them where none is."""
    found = [app]
    for element in path.split(PATH_SEPARATOR):
        element = element.strip()
        matched = {}
        for parent in found:
            for accessible in descendants(parent):
                if matches(accessible, element):
                    matched.setdefault(identity(accessible), accessible)
        found = list(matched.values())
        if not found:
            return []
    on_screen = [accessible for accessible in found if showing(accessible)]
    return on_screen if on_screen else found


def find_one(app, path):
    found = find_all(app, path)
    if not found:
        raise NotDone("nothing named %r" % path)
    if len(found) > 1:
        raise NotDone("%d objects named %r: %s" % (len(found), path, ", ".join(describe(a) for a in found)))
    return found[0]


def describe(accessible):
    return "%s %r" % (role_of(accessible), name_of(accessible))


def action_names(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def press(app, path):
    accessible = find_one(app, path)
    names = [name.lower() for name in action_names(accessible)]
    for wanted in PRESS_ACTIONS:
        if wanted in names:
            # Asked once only: a press whose answer got lost may still have been done.
            try:
                done = accessible.queryAction().doAction(names.index(wanted))
            except Exception as error:
                raise Refused("%s: its %s action failed: %s" % (describe(accessible), wanted, error))
            if not done:
                raise Refused("%s refused its %s action" % (describe(accessible), wanted))
            return
    raise NotDone("%s has no press action (its actions: %s)" % (describe(accessible), names))


def select_row(app, path, row):
    table = find_one(app, path)
    cells = table.queryTable()
    if row >= cells.nRows:
        raise NotDone("%s has %d rows, not row %d" % (describe(table), cells.nRows, row))
    cells.addRowSelection(row)
    if not cells.isRowSelected(row):
        raise NotDone("row %d of %s did not become selected" % (row, describe(table)))


def set_value(app, path, value):
    accessible = find_one(app, path)
    accessible.queryValue().currentValue = value
    reached = accessible.queryValue().currentValue
    if abs(reached - value) > 0.5:
        raise NotDone("%s took the value %s, not %s" % (describe(accessible), reached, value))


def text_of(app, path):
    accessible = find_one(app, path)
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def extents_of(app, path):
    accessible = find_one(app, path)
    box = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return "%d %d %d %d" % (box.x, box.y, box.width, box.height)


def rows_of(app, path):
    cells = find_one(app, path).queryTable()
    lines = []
    headers = []
    for column in range(cells.nColumns):
        header = cells.getColumnHeader(column)
        headers.append(name_of(header) if header is not None else cells.getColumnDescription(column))
    lines.append(" | ".join(headers))
    for row in range(cells.nRows):
        lines.append(" | ".join(name_of(cells.getAccessibleAt(row, column)) for column in range(cells.nColumns)))
    return "\n".join(lines)


def dump(app):
    lines = []

    def visit(accessible, depth):
        try:
            states = [pyatspi.stateToString(state) for state in accessible.getState().getStates()]
            wanted = {"showing", "focused", "focusable", "selected", "checked", "enabled"}
            states = [state for state in states if state in wanted]
            description = (accessible.description or "").strip()
        except Exception:
            states, description = ["gone"], ""
        line = "%s%s" % ("  " * depth, describe(accessible))
        if description:
            line += " (%s)" % description
        line += " [%s]" % ",".join(states)
        actions = action_names(accessible)
        if actions:
            line += " actions: %s" % ",".join(actions)
        lines.append(line)
        for child in children_of(accessible):
            visit(child, depth + 1)

    visit(app, 0)
    return "\n".join(lines)


def on_screen_names(app):
    """What a reader of a failure needs: the named controls on screen (the lists' entries left out)."""
    names = sorted({describe(a) for a in descendants(app)
                    if name_of(a) and showing(a) and role_of(a) not in ("list item", "table cell")})
    return "; ".join(names)


def run(arguments):
    """Does the command once; raises NotDone when it cannot be done yet. Returns what to print."""
    app = application(arguments.pid)
    command, values = arguments.command, arguments.arguments
    if command == "wait-name":
        if not showing(find_one(app, values[0])):
            raise NotDone("%r is not on screen" % values[0])
        return None
    if command == "wait-gone":
        if any(showing(accessible) for accessible in find_all(app, values[0])):
            raise NotDone("%r is still on screen" % values[0])
        return None
    if command == "wait-rows":
        rows = find_one(app, values[0]).queryTable().nRows
        if rows != int(values[1]):
            raise NotDone("%r has %d rows" % (values[0], rows))
        return None
    if command == "press":
        press(app, values[0])
        return None
    if command == "select-row":
        select_row(app, values[0], int(values[1]))
        return None
    if command == "set-value":
        set_value(app, values[0], float(values[1]))
        return None
    if command == "text":
        return text_of(app, values[0])
    if command == "extents":
        return extents_of(app, values[0])
    if command == "rows":
        return rows_of(app, values[0])
    return dump(app)


ARGUMENT_COUNTS = {"wait-name": 1, "wait-gone": 1, "wait-rows": 2, "press": 1, "select-row": 2, "set-value": 2,
                   "text": 1, "extents": 1, "rows": 1, "dump": 0}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("command", choices=sorted(ARGUMENT_COUNTS))
    parser.add_argument("arguments", nargs="*")
    arguments = parser.parse_args()
    if len(arguments.arguments) != ARGUMENT_COUNTS[arguments.command]:
        parser.error("%s takes %d argument(s)" % (arguments.command, ARGUMENT_COUNTS[arguments.command]))
    deadline = time.monotonic() + arguments.timeout
    while True:
        try:
            output = run(arguments)
            break
        except NotDone as not_done:
            last = str(not_done)
        except Refused as refused:
            print("atspi_drive.py %s: %s" % (arguments.command, refused), file=sys.stderr)
            return 1
        except Exception as error:  # the bus or the program was not ready: tried again until the deadline
            last = "%s: %s" % (type(error).__name__, error)
        if time.monotonic() >= deadline:
            print("atspi_drive.py %s %s: %s" % (arguments.command, " ".join(arguments.arguments), last),
                  file=sys.stderr)
            try:
                print("on screen: %s" % on_screen_names(application(arguments.pid)), file=sys.stderr)
            except Exception as error:
                print("the program's objects cannot be read: %s" % error, file=sys.stderr)
            return 1
        time.sleep(POLL_SECONDS)
    if output is not None:
        try:
            print(output)
        except BrokenPipeError:  # a reader that wanted only the first lines
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
