#!/usr/bin/python3
"""Reads a dialog of the program's as a screen reader does: through the
accessibility bus (AT-SPI) of the session bus it is started in.

  dialog_reader.py TITLE SECONDS [PRESS]

Waits up to SECONDS for a showing window whose accessible name is TITLE and
writes its texts as one JSON line: {"title", "texts": [the labels' texts,
in order], "buttons": [the buttons' names, in order]}. With PRESS, the
button of that name is then pressed (its first action, as a screen reader's
user activates it). Ends with 1, the windows it saw on stderr, when none
came in time.

Started by program_driver's ProgramTestCase.read_dialog with DISPLAY and
DBUS_SESSION_BUS_ADDRESS of the program's own session.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def windows():
    """Every top-level window of every program on the bus, as (program,
    window)."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None:
                yield app, window


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def parts(node, texts, buttons):
    """The texts of the labels and the buttons under `node`, in the order a
    reader meets them (only what is shown)."""
    role = node.get_role()
    if role == Atspi.Role.PUSH_BUTTON:
        if showing(node):
            buttons.append(node)
        return
    if role == Atspi.Role.LABEL:
        if showing(node):
            text = node.get_text_iface()
            said = text.get_text(0, text.get_character_count()) if text else node.get_name()
            if said:
                texts.append(said)
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            parts(child, texts, buttons)


def main():
    title, seconds = sys.argv[1], float(sys.argv[2])
    press = sys.argv[3] if len(sys.argv) > 3 else None
    end = time.monotonic() + seconds
    seen = []
    while time.monotonic() < end:
        seen = []
        try:
            for app, window in windows():
                name = window.get_name()
                seen.append(f"{app.get_name()}: {window.get_role_name()} {name!r}")
                if name != title or not showing(window):
                    continue
                texts, buttons = [], []
                parts(window, texts, buttons)
                names = [b.get_name() for b in buttons]
                if not names:
                    continue  # still being built
                print(json.dumps({"title": name, "texts": texts, "buttons": names}, ensure_ascii=False), flush=True)
                if press is not None:
                    if press not in names:
                        print(f"no button {press!r} in {names}", file=sys.stderr)
                        return 2
                    buttons[names.index(press)].get_action_iface().do_action(0)
                return 0
        except GLib.Error as e:
            # A window that went while it was read: look again.
            seen.append(f"({e.message})")
        time.sleep(0.2)
    print("windows on the accessibility bus: " + ("; ".join(seen) or "none"), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
