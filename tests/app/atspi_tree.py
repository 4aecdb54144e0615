"""What the end-to-end tests' AT-SPI scripts share: the accessibility library, a program's application on
the bus and the children of an object, read so that an object which goes away while it is read is no error."""
import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402,F401 (after the version is chosen; the scripts take it from here)


def children_of(accessible):
    try:
        count = accessible.childCount
    except Exception:  # the object went away while it was read
        return []
    children = []
    for index in range(count):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            children.append(child)
    return children


def application_of(pid):
    """The program's accessible application on the desktop, or None while it is not (yet) there."""
    for app in children_of(pyatspi.Registry.getDesktop(0)):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None
