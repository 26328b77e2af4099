"""A context menu the page shows over its window ("plugin:menu|popup"), in real GTK:
the menu appears, the keyboard chooses an item as a user would, the item's id comes
back on the menu's channel, and a check item chosen from the menu flips its state.

Usage: context_menu_test.py TENQUILL_BINARY
"""

from harness import Desktop, PageServer, ShellProcess, check, main, viewable_windows, wait_until

# For each showing of the menu: the keys that choose an item, what the page hears, and
# the check item's state then. The inline item and the check item were each given the
# handler in a call of their own, so each reports on a channel of its own.
CHOICES = (
    (["Down", "Return"], {"message": "context-first", "index": 0}, True),
    (["Down", "Down", "Return"], {"message": "context-check", "index": 0}, False),
)


def popup_windows(desktop):
    """The menus on screen: viewable windows that bypass the window manager."""
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        found = []
        for child in connection.screen().root.query_tree().children:
            attributes = child.get_attributes()
            if attributes.map_state == X.IsViewable and attributes.override_redirect:
                found.append(child.id)
        return found
    finally:
        connection.close()


def scenario(args):
    with Desktop() as desktop, PageServer(index="context_menu.html") as server:
        shell = ShellProcess(desktop, [args[0]], name="tenquill")
        try:
            wait_until(lambda: viewable_windows(desktop, "tenquill"), 30, "a viewable window named tenquill")
            for number, (keys, expected, checked) in enumerate(CHOICES, start=1):
                shown = server.wait_for_report("popup", 30, where=lambda r, n=number: r["count"] in (0, n),
                                               process=shell)
                check(shown["shown"] == {"resolved": None}, f"showing the menu ({number}) answered {shown['shown']}")
                wait_until(lambda: popup_windows(desktop), 10, f"the context menu ({number}) on screen")
                desktop.run(["xdotool", "key", "--delay", "50"] + keys)
                seen = server.wait_for_next_report("context-event", number - 1, 10, process=shell)
                check(seen["data"] == expected, f"choosing with {keys} sent {seen['data']}, expected {expected}")
                check(seen["checked"] is checked, f"after choice {number} the check item is {seen['checked']}")
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


if __name__ == "__main__":
    main(scenario)
