"""A context menu the page shows over its window ("plugin:menu|popup"), in real GTK:
the menu appears, the keyboard chooses an item as a user would, a page item's id comes
back on its channel, a check item chosen from the menu flips its state, predefined
"Select All" selects the page's text and predefined "Quit" ends the shell with status 0.

With "engine", the engine's own menu instead: over a text field it offers the editing
items and none of a browser's, over plain text nothing at all (no menu shows), and a
page's own `contextmenu` handler that cancels the event still wins.

Usage: context_menu_test.py TENQUILL_BINARY [engine]
"""

import re

from harness import (Desktop, PageServer, ShellProcess, check, main, popup_windows, session, viewable_windows,
                     wait_until, window_origin)

# What the shell logs for each engine menu it lets through (TENQUILL_LOG=debug).
OFFERS = re.compile(r"the engine's context menu offers: (.*)")
BROWSER_ITEMS = {"go_back", "go_forward", "stop", "reload", "inspect_element", "open_in_new_window", "open_link",
                 "download"}

# For each showing of the menu: the keys that choose an item, the report that follows
# and what it must hold. The inline item and the check item were each given the
# handler in a call of their own, so each reports on a channel of its own; the
# predefined items report nothing to the page and act on the window and the process.
CHOICES = (
    ("a page item", ["Down", "Return"], "context-event", {"data": {"message": "context-first", "index": 0},
                                                          "checked": True}),
    ("a check item", ["Down", "Down", "Return"], "context-event",
     {"data": {"message": "context-check", "index": 0}, "checked": False}),
    ('predefined "Select All"', ["Down", "Down", "Down", "Return"], "selected",
     {"selected": "Text of the context menu page."}),
)
QUIT_KEYS = ["Down", "Down", "Down", "Down", "Return"]


def scenario(args):
    with session([args[0]], index="context_menu.html") as s:
        wait_until(lambda: viewable_windows(s.desktop, "tenquill"), 30, "a viewable window named tenquill")
        for number, (name, keys, kind, expected) in enumerate(CHOICES + (("Quit", QUIT_KEYS, None, None),), 1):
            shown = s.server.wait_for_report("popup", 30, where=lambda r, n=number: r["count"] in (0, n),
                                             process=s.shell)
            check(shown["shown"] == {"resolved": None}, f"showing the menu ({number}) answered {shown['shown']}")
            wait_until(lambda: popup_windows(s.desktop), 10, f"the context menu ({number}) on screen")
            s.desktop.run(["xdotool", "key", "--delay", "50"] + keys)
            if kind is None:
                break
            earlier = sum(1 for choice in CHOICES[:number - 1] if choice[2] == kind)
            seen = s.server.wait_for_next_report(kind, earlier, 10, process=s.shell)
            got = {key: seen.get(key) for key in expected}
            check(got == expected, f"choosing {name} gave {got}, expected {expected}")
        status = s.shell.wait_exit(10)
        check(status == 0, f'predefined "Quit": tenquill {s.shell.describe_exit(status)}')
        check(len(s.server.reports_of("context-event")) == 2,
              f"predefined items reached the page: {s.server.reports_of('context-event')}")


def engine_scenario(args):
    with Desktop() as desktop, PageServer(index="engine_menu.html") as server:
        shell = ShellProcess(desktop, [args[0]], name="tenquill", env={"TENQUILL_LOG": "debug"})
        try:
            server.wait_for_report("loaded", 30, process=shell)
            windows = wait_until(lambda: viewable_windows(desktop, "tenquill"), 10, "a viewable window named tenquill")
            origin = window_origin(desktop, windows[0])

            def offers():
                return [OFFERS.search(line).group(1).split(", ") for line in shell.stderr_tail(500).splitlines()
                        if OFFERS.search(line)]

            def right_click(x, y):
                desktop.run(["xdotool", "mousemove", str(origin[0] + x), str(origin[1] + y), "click", "3"])

            right_click(100, 60)  # the text field
            field = wait_until(lambda: offers()[0] if offers() else None, 15, "the engine's menu over the text field")
            check({"paste", "select_all"} <= set(field) and not (BROWSER_ITEMS & set(field)),
                  f"over the text field the menu offers {field}")
            wait_until(lambda: popup_windows(desktop), 10, "the text field's menu on screen")
            desktop.run(["xdotool", "key", "Escape"])
            wait_until(lambda: not popup_windows(desktop), 10, "the text field's menu gone")

            right_click(450, 30)  # plain text: a browser's items only, so nothing
            wait_until(lambda: len(offers()) == 2, 15, "the engine's menu over plain text")
            check(offers()[1] == ["nothing"], f"over plain text the menu offers {offers()[1]}")

            # A text field whose page cancels `contextmenu`: the engine offers none of
            # the editing items the field alone would have had (it hands over an empty
            # menu, or none). The next menu over the first field marks the end.
            right_click(100, 250)
            server.wait_for_report("own-menu", 15, process=shell)
            right_click(100, 60)
            wait_until(lambda: len(offers()) >= 3 and offers()[-1] == field, 15, "the text field's menu again")
            check(all(entry == ["nothing"] for entry in offers()[2:-1]),
                  f"the page's own handler did not win: {offers()[2:-1]}")
            desktop.run(["xdotool", "key", "Escape"])
        finally:
            shell.stop()


if __name__ == "__main__":
    import sys
    main(engine_scenario if sys.argv[2:] == ["engine"] else scenario)
