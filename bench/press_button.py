#!/usr/bin/python3
# The program's window through the accessibility bus (AT-SPI), as a screen
# reader reaches it: for the benchmarks that run the built program on a
# virtual display with nobody at the keyboard.
#
#   press_button.py press NAME     presses the button of that accessible name
#   press_button.py describe NAME  prints the description of the object of that name
#
# Waits (at most 30 s) for the program and the object to show; exits 1 when
# they do not.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

APPLICATION = "com.quillmere.mac"


def find(node, wanted, depth=0):
    if node is None or depth > 60:
        return None
    try:
        if wanted(node):
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), wanted, depth + 1)
            if found is not None:
                return found
    except Exception:  # an object gone while walked
        return None
    return None


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("press", "describe"):
        print(__doc__, file=sys.stderr)
        return 2
    what, name = sys.argv[1], sys.argv[2]
    if what == "press":
        def wanted(n):
            return n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == name and n.get_state_set().contains(Atspi.StateType.ENABLED)
    else:
        def wanted(n):
            return n.get_name() == name
    deadline = time.time() + 30
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != APPLICATION:
                continue
            found = find(app, wanted)
            if found is None:
                continue
            if what == "press":
                Atspi.Action.do_action(found, 0)
            else:
                print(found.get_description() if found.get_state_set().contains(Atspi.StateType.SHOWING) else "(hidden)")
            return 0
        time.sleep(0.3)
    buttons = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == APPLICATION:
            find(app, lambda n: n.get_role() == Atspi.Role.PUSH_BUTTON and buttons.append(
                "%s%s" % (n.get_name(), "" if n.get_state_set().contains(Atspi.StateType.ENABLED) else " (disabled)")))
    print("%s: no %r in %s within 30 s; its buttons: %s" % (what, name, APPLICATION, ", ".join(buttons)), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
