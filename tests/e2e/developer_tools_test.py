"""A developer build's tools in real WebKit, and their absence from a release build.

The page (pages/developer.js) writes a console marker on each load, throws an uncaught
error and leaves a rejection unhandled on its first, calls internal_toggle_devtools, and
reports its height when it changes.

    developer: the shell prints the marker, the error and the rejection on standard
        error with the page's source and line; the toggle resolves and docks the inspector
        under the page, F12 closes it again; F5 and then Ctrl+R
        reload the page (the second and third loads), and neither key reaches it.
    release: internal_toggle_devtools is not found, nothing of the page reaches
        standard error, and F5 and Ctrl+R reach the page as keys without reloading it.

Usage: developer_tools_test.py developer|release TENQUILL_BINARY
"""

import re

from harness import Desktop, PageServer, ShellProcess, check, main, viewable_windows, wait_until

SCRIPT = "http://127.0.0.1:47615/developer.js"
EXPECTED_LINES = (
    re.compile(r"^\[page console\.log\] developer-marker load 1 \{\"nested\":\[1,2\]\} \(" + re.escape(SCRIPT) + r":5:\d+\)$"),
    re.compile(r"^\[page uncaught error\] Error: developer-marker thrown \(" + re.escape(SCRIPT) + r":7:\d+\)$"),
    re.compile(r"^\[page unhandled rejection\] Error: developer-marker rejected \(" + re.escape(SCRIPT) + r":8:\d+\)$"),
)


MODIFIERS = {"Control", "Shift", "Alt", "Meta"}


def key_reports(server):
    """The page's keydowns, without those of a modifier held for a combination."""
    return [r for r in server.reports_of("key") if r["key"] not in MODIFIERS]


def stderr_lines(shell):
    return shell.stderr_tail(10_000).splitlines()


def press(desktop, window, keys):
    desktop.run(["xdotool", "windowfocus", "--sync", str(window)])
    desktop.run(["xdotool", "key", keys])


def developer(desktop, server, shell, window):
    first = server.wait_for_report("loaded", 30, process=shell)
    check(first["toggle"] == {"resolved": None}, f"internal_toggle_devtools answered {first['toggle']}")
    for pattern in EXPECTED_LINES:
        wait_until(lambda p=pattern: any(p.match(line) for line in stderr_lines(shell)), 10,
                   f"a line like {pattern.pattern}", describe=lambda: "\n".join(stderr_lines(shell)[-20:]))
    # The toggle opened the inspector, docked below the page, which then has less room;
    # F12 closes it and gives the page its height back.
    height = first["height"]
    server.wait_for(lambda: any(r["height"] < height for r in server.reports_of("resize")), 10,
                    "the page to shrink under the inspector", alive=lambda: shell.check_alive("the inspector"))
    seen = len(server.reports_of("resize"))
    press(desktop, window, "F12")
    server.wait_for(lambda: any(r["height"] == height for r in server.reports_of("resize")[seen:]), 10,
                    "the page's height back after F12", alive=lambda: shell.check_alive("F12"))
    for load, keys in ((2, "F5"), (3, "ctrl+r")):
        press(desktop, window, keys)
        server.wait_for_report("loaded", 15, where=lambda r, n=load: r["loads"] == n, process=shell)
        wait_until(lambda n=load: any(line.startswith(f"[page console.log] developer-marker load {n} ")
                                      for line in stderr_lines(shell)), 10, f"the console marker of load {load}")
    check(key_reports(server) == [], f"reload keys reached the page: {key_reports(server)}")


def release(desktop, server, shell, window):
    first = server.wait_for_report("loaded", 30, process=shell)
    check(first["toggle"] == {"rejected": "Command internal_toggle_devtools not found"},
          f"internal_toggle_devtools answered {first['toggle']}")
    for number, (keys, key) in enumerate((("F5", "F5"), ("ctrl+r", "r"), ("F12", "F12")), 1):
        press(desktop, window, keys)
        server.wait_for(lambda n=number: len(key_reports(server)) >= n, 10, f"the page's keydown of {keys}",
                        alive=lambda: shell.check_alive(f"the key {keys}"))
        got = key_reports(server)[number - 1]
        check(got["key"] == key and got["loads"] == 1, f"{keys} reached the page as {got}")
    check([r["loads"] for r in server.reports_of("loaded")] == [1], f"the page loaded again: {server.reports_of('loaded')}")
    leaked = [line for line in stderr_lines(shell) if "developer-marker" in line or line.startswith("[page ")]
    check(not leaked, f"the page's console reached standard error: {leaked}")


def scenario(args):
    flavour, binary = args
    title = "tenquill (dev)" if flavour == "developer" else "tenquill"
    with Desktop() as desktop, PageServer(index="developer.html") as server:
        shell = ShellProcess(desktop, [binary], name="tenquill")
        try:
            windows = wait_until(lambda: viewable_windows(desktop, title), 30, f"a viewable window named {title}")
            {"developer": developer, "release": release}[flavour](desktop, server, shell, windows[0])
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


if __name__ == "__main__":
    main(scenario)
