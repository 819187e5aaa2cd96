#!/usr/bin/python3
"""Prints the id of each shown window of that exact title that a window manager would manage.

Usage: find_window.py TITLE

GTK titles every window that was given no title of its own with the program's name: its hidden
leader window, and the popups (tooltips, menus, completion lists) that it shows over the program's
window. The leader is never mapped; the popups are override-redirect, which keeps a window manager's
hands off them. Neither is a window a person could close or type into, so neither is printed.
"""
import sys

from Xlib import X, Xatom, display, error


def title_of(screen, window):
    utf8 = screen.intern_atom("UTF8_STRING")
    name = window.get_full_property(screen.intern_atom("_NET_WM_NAME"), utf8)
    if name is not None:
        return name.value.decode("utf-8", "replace")
    name = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
    if name is None:
        return None
    value = name.value
    return value.decode("latin-1") if isinstance(value, bytes) else value


def shown_windows(screen, window, title, found):
    try:
        attributes = window.get_attributes()
        if attributes.map_state != X.IsViewable:
            return
        if not attributes.override_redirect and title_of(screen, window) == title:
            found.append(window.id)
            return
        children = window.query_tree().children
    except error.BadWindow:
        # The window went while it was looked at.
        return
    for child in children:
        shown_windows(screen, child, title, found)


def main() -> int:
    title = sys.argv[1]
    screen = display.Display()
    found = []
    # A window manager would put its frame between the root and the window: the frame is looked into.
    for child in screen.screen().root.query_tree().children:
        shown_windows(screen, child, title, found)
    screen.close()
    for window in found:
        print(window)
    return 0


if __name__ == "__main__":
    sys.exit(main())
