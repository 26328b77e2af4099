"""The main window as a Linux desktop handles it, on a real X server: the resize and
move events carry their geometry, a minimised window is brought back by one press of
the toggle, and the standard menu's actions answer their Linux keys. The page
(pages/window_events.html) reports each window event with its payload and what the
size and position commands answer right after it.

Scenarios, one per ctest test:
  payloads   a resize to 1400 x 900 and a move to (123, 77) reach the page as
             {width: 1400, height: 900} and {x: 123, y: 77}, the same values the
             inner_size and outer_position commands answer.
  minimized  a window iconified by the X server's rules (unmapped by another client
             while the shell keeps it shown) comes back with one press of
             shift+super+m, and the next press hides it.
  keys       Ctrl+W hides the window (the process keeps running), and Ctrl+Q ends the
             shell with status 0. (F11 asks the window manager for full screen, which
             Xvfb has none of.)

Usage: window_desktop_test.py SCENARIO TENQUILL_BINARY
"""

import time

from harness import Desktop, PageServer, ShellProcess, check, main, viewable_windows, wait_until, xwininfo

SIZE = (1400, 900)
POSITION = (123, 77)


def start(desktop, server, binary):
    shell = ShellProcess(desktop, [binary], name="tenquill")
    server.wait_for_report("listening", 30, process=shell)
    windows = wait_until(lambda: shell.check_alive("the window") or viewable_windows(desktop, "tenquill"), 20,
                         "a viewable window named tenquill")
    check(len(windows) == 1, f"expected one tenquill window, found {len(windows)}")
    return shell, windows[0]


def xdotool(desktop, *args):
    desktop.run(["xdotool", *args])


def payloads_scenario(binary):
    with Desktop() as desktop, PageServer(index="window_events.html") as server:
        shell, window = start(desktop, server, binary)
        try:
            def event_with(name, payload):
                return server.wait_for_report("event", 15, process=shell,
                                              where=lambda r: r["name"] == name and r["payload"] == payload)

            xdotool(desktop, "windowsize", str(window), str(SIZE[0]), str(SIZE[1]))
            resized = event_with("window://resized", {"width": SIZE[0], "height": SIZE[1]})
            check(resized["now"]["innerSize"] == {"width": SIZE[0], "height": SIZE[1]},
                  f"inner_size answered {resized['now']['innerSize']} after the resize")
            xdotool(desktop, "windowmove", str(window), str(POSITION[0]), str(POSITION[1]))
            moved = event_with("window://moved", {"x": POSITION[0], "y": POSITION[1]})
            check(moved["now"]["outerPosition"] == {"x": POSITION[0], "y": POSITION[1]},
                  f"outer_position answered {moved['now']['outerPosition']} after the move")
            zeros = [r for r in server.reports_of("event")
                     if r["name"] in ("window://resized", "window://moved") and not any(r["payload"].values())]
            check(not zeros, f"events with empty payloads: {zeros}")
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


def minimized_scenario(binary):
    with Desktop() as desktop, PageServer(index="window_events.html") as server:
        shell, window = start(desktop, server, binary)
        map_state = lambda: xwininfo(desktop, window)["Map State"]
        try:
            # Without a window manager, a window that another client unmaps while its
            # program keeps it shown is iconified, as the X conventions say.
            xdotool(desktop, "windowunmap", "--sync", str(window))
            check(map_state() == "IsUnMapped", f"the window did not go away: {map_state()}")
            xdotool(desktop, "key", "shift+super+m")
            wait_until(lambda: map_state() == "IsViewable", 10, "the minimised window to come back with one press",
                       lambda: f"{map_state()}; stderr: {shell.stderr_tail()}")
            xdotool(desktop, "key", "shift+super+m")
            wait_until(lambda: map_state() == "IsUnMapped", 10, "the next press to hide it", map_state)
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


def keys_scenario(binary):
    with Desktop() as desktop, PageServer(index="window_events.html") as server:
        shell, window = start(desktop, server, binary)
        map_state = lambda: xwininfo(desktop, window)["Map State"]
        try:
            def press(keys):
                xdotool(desktop, "windowfocus", "--sync", str(window))
                xdotool(desktop, "key", keys)

            press("ctrl+w")
            wait_until(lambda: map_state() == "IsUnMapped", 10, "Ctrl+W to hide the window",
                       lambda: f"{map_state()}; stderr: {shell.stderr_tail()}")
            shell.check_alive("Ctrl+W")
            xdotool(desktop, "key", "shift+super+m")
            wait_until(lambda: map_state() == "IsViewable", 10, "the toggle to bring it back", map_state)

            press("ctrl+q")
            status = shell.wait_exit(10)
            check(status == 0, f"Ctrl+Q: tenquill {shell.describe_exit(status)}; stderr: {shell.stderr_tail()}")
        finally:
            shell.stop()


SCENARIOS = {"payloads": payloads_scenario, "minimized": minimized_scenario, "keys": keys_scenario}


def scenario(args):
    name, binary = args
    SCENARIOS[name](binary)


if __name__ == "__main__":
    main(scenario)
