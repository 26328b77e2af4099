"""Channel thresholds through shipped commands, in the tenquill binary: the page makes
a tray icon with a menu whose item ids are 8189 and 8190 letters long; activating the
items over D-Bus, as a panel does, sends their ids to the menu's channel as JSON texts
of 8191 bytes (written into a statement) and 8192 bytes (handed to the page as text it
parses, with nothing parked for it to fetch), indices 0 and 1.

Usage: menu_channel_test.py TENQUILL_BINARY
"""

from harness import check, find_object_owner, main, menu_click, menu_items, session, wait_until

MENU_PATH = "/org/ayatana/NotificationItem/e2e_tray/Menu"


def scenario(args):
    with session([args[0]], routes={"/": ("menu_channel.html", {})}) as s:
        ready = s.server.wait_for_report("menu-ready", 40, process=s.shell)
        check("resolved" in ready["menu"] and "resolved" in ready["tray"], f"menu and tray: {ready}")
        owner = wait_until(lambda: find_object_owner(s.desktop, MENU_PATH), 10, f"an owner of {MENU_PATH}")
        items = wait_until(lambda: (lambda i: i if {"Direct", "Large"} <= set(i) else None)(
            menu_items(s.desktop, owner, MENU_PATH)), 10, "the page's menu items over D-Bus")
        menu_click(s.desktop, owner, MENU_PATH, items["Direct"])
        menu_click(s.desktop, owner, MENU_PATH, items["Large"])
        results = s.server.wait_for_report("menu-results", 40, process=s.shell)
        check(results["waited"] == "complete", f"{results['waited']}; arrived: {results['arrivals']}")
        arrived = sorted(results["arrivals"], key=lambda a: a["index"])
        expected = [{"index": 0, "length": 8189, "letters": "d"}, {"index": 1, "length": 8190, "letters": "f"}]
        check(arrived == expected, f"activations arrived as {arrived}, expected {expected}")
        check(results["fetches"] == 0, f"{results['fetches']} fetches of parked data, expected none")
        check(results["errors"] == [] and results["warnings"] == [],
              f"console errors {results['errors']}, warnings {results['warnings']}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
