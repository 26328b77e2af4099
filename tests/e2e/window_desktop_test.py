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
  drop       files dragged over the window by an XDND source (as a file manager drags
             them) reach the page as drag://enter and drag://over, the drop as
             drag://drop with their paths and the pointer's position in the page, and
             the page stays where it was; a drag that leaves gives drag://leave.
  keys       Ctrl+W hides the window (the process keeps running), and Ctrl+Q ends the
             shell with status 0. (F11 asks the window manager for full screen, which
             Xvfb has none of.)

Usage: window_desktop_test.py SCENARIO TENQUILL_BINARY
"""

import contextlib
import os

from harness import PAGE_ORIGIN, FileDrag, check, main, session, viewable_windows, wait_until, window_origin, xwininfo

SIZE = (1400, 900)
POSITION = (123, 77)


@contextlib.contextmanager
def shell_with_window(binary):
    """The shell on the window-events page with its one window shown, as (desktop,
    server, shell, window); the shell is stopped when the block ends."""
    with session([binary], index="window_events.html") as s:
        s.server.wait_for_report("listening", 30, process=s.shell)
        windows = wait_until(lambda: s.shell.check_alive("the window") or viewable_windows(s.desktop, "tenquill"), 20,
                             "a viewable window named tenquill")
        check(len(windows) == 1, f"expected one tenquill window, found {len(windows)}")
        yield s.desktop, s.server, s.shell, windows[0]


def xdotool(desktop, *args):
    desktop.run(["xdotool", *args])


def payloads_scenario(binary):
    with shell_with_window(binary) as (desktop, server, shell, window):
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


def minimized_scenario(binary):
    with shell_with_window(binary) as (desktop, server, shell, window):
        map_state = lambda: xwininfo(desktop, window)["Map State"]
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


def drop_scenario(binary):
    with shell_with_window(binary) as (desktop, server, shell, window):
        paths = [os.path.join(desktop.tmp, "notes one.md"), os.path.join(desktop.tmp, "b.txt")]
        for path in paths:
            open(path, "w").close()
        origin_x, origin_y = window_origin(desktop, window)

        def event(name):
            return server.wait_for_report("event", 15, process=shell, where=lambda r: r["name"] == name)

        drag = FileDrag(desktop, window, paths)
        try:
            drag.enter()
            check(drag.move_to(origin_x + 100, origin_y + 50), "the window refused the files")
            entered = event("drag://enter")
            check(entered["payload"] == {"paths": paths, "position": {"x": 100, "y": 50}},
                  f"drag://enter carried {entered['payload']}")
            check(drag.move_to(origin_x + 110, origin_y + 60), "the window refused the files further in")
            over = event("drag://over")
            check(over["payload"] == {"position": {"x": 110, "y": 60}}, f"drag://over carried {over['payload']}")
            check(drag.drop(), "the window did not take the dropped files")
            dropped = event("drag://drop")
            check(dropped["payload"] == {"paths": paths, "position": {"x": 110, "y": 60}},
                  f"drag://drop carried {dropped['payload']}")
        finally:
            drag.close()

        # A second drag that goes away again; its events come from the same page.
        drag = FileDrag(desktop, window, paths[:1])
        try:
            drag.enter()
            check(drag.move_to(origin_x + 10, origin_y + 10), "the window refused the second drag")
            enters = lambda: [r for r in server.reports_of("event") if r["name"] == "drag://enter"]
            server.wait_for(lambda: len(enters()) >= 2, 15, "the second drag://enter",
                            alive=lambda: shell.check_alive("the second drag"))
            drag.leave()
            left = event("drag://leave")
            check(left["payload"] is None, f"drag://leave carried {left['payload']}")
        finally:
            drag.close()
        pages = {r["href"] for r in server.reports_of("event")}
        check(pages == {PAGE_ORIGIN + "/"}, f"the page moved: events came from {pages}")
        shell.check_alive("the end of the test")


def keys_scenario(binary):
    with shell_with_window(binary) as (desktop, server, shell, window):
        map_state = lambda: xwininfo(desktop, window)["Map State"]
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


SCENARIOS = {"payloads": payloads_scenario, "minimized": minimized_scenario, "drop": drop_scenario,
             "keys": keys_scenario}


def scenario(args):
    name, binary = args
    SCENARIOS[name](binary)


if __name__ == "__main__":
    main(scenario)
