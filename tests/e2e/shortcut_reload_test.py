"""A page shortcut registered through the client library survives a reload of the
page: the reloaded page registers the same accelerator again (the library lets go of
its earlier registration first), and a press then reaches the new page, not the gone
one. The page (pages/shortcut_reload/) reloads itself once after its first registration.

Usage: shortcut_reload_test.py TENQUILL_BINARY SOURCE_DIR
"""

import os

from client_modules_test import build_client
from harness import Desktop, PageServer, ShellProcess, check, main

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


def scenario(args):
    binary, source = args
    dist = build_client(source)
    with Desktop() as desktop, PageServer(index="shortcut_reload/index.html", mounts={"/shell-client/": dist}) as server:
        shell = ShellProcess(desktop, [binary], name="tenquill")
        try:
            for load in (1, 2):
                registered = server.wait_for_report("registered", 30, where=lambda r, n=load: r["load"] == n,
                                                    process=shell)
                check(registered["ok"], f"load {load} could not register Ctrl+Shift+K: {registered.get('error')}")
            desktop.run(["xdotool", "key", "ctrl+shift+k"])
            server.wait_for(lambda: len(server.reports_of("press")) >= 2, 10, "the press and release of Ctrl+Shift+K",
                            alive=lambda: shell.check_alive("the press"))
            presses = [(r["load"], r["state"], r["shortcut"]) for r in server.reports_of("press")]
            check(presses == [(2, "Pressed", "shift+control+KeyK"), (2, "Released", "shift+control+KeyK")],
                  f"the pages heard {presses}")
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


if __name__ == "__main__":
    main(scenario)
