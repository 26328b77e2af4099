"""A page shortcut registered through the client library survives a reload of the
page: the reloaded page registers the same accelerator again (the library lets go of
its earlier registration first), and a press then reaches the new page, not the gone
one. The page (pages/shortcut_reload/) reloads itself once after its first registration.

Usage: shortcut_reload_test.py TENQUILL_BINARY SOURCE_DIR
"""

import os

from client_modules_test import build_client
from harness import check, main, session

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


def scenario(args):
    binary, source = args
    dist = build_client(source)
    with session([binary], index="shortcut_reload/index.html", mounts={"/shell-client/": dist}) as s:
        for load in (1, 2):
            registered = s.server.wait_for_report("registered", 30, where=lambda r, n=load: r["load"] == n,
                                                  process=s.shell)
            check(registered["ok"], f"load {load} could not register Ctrl+Shift+K: {registered.get('error')}")
        s.desktop.run(["xdotool", "key", "ctrl+shift+k"])
        s.server.wait_for(lambda: len(s.server.reports_of("press")) >= 2, 10, "the press and release of Ctrl+Shift+K",
                          alive=lambda: s.shell.check_alive("the press"))
        presses = [(r["load"], r["state"], r["shortcut"]) for r in s.server.reports_of("press")]
        check(presses == [(2, "Pressed", "shift+control+KeyK"), (2, "Released", "shift+control+KeyK")],
              f"the pages heard {presses}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
