"""A context menu the page shows over its window ("plugin:menu|popup"), in real GTK:
the menu appears, the keyboard chooses an item as a user would, a page item's id comes
back on its channel, a check item chosen from the menu flips its state, predefined
"Select All" selects the page's text and predefined "Quit" ends the shell with status 0.

Usage: context_menu_test.py TENQUILL_BINARY
"""

from harness import check, main, popup_windows, session, viewable_windows, wait_until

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


if __name__ == "__main__":
    main(scenario)
