"""The tenquill binary on the desktop backend: its main window maps as "tenquill" at
1280 x 860 with a minimum size of 1024 x 700 and no maximum, and loads the hosted
address.

Usage: shell_window_test.py TENQUILL_BINARY
"""

from harness import PAGE_ORIGIN, check, main, session, viewable_windows, wait_until, xwininfo


def scenario(args):
    with session([args[0]]) as s:
        loaded = s.server.wait_for_report("loaded", 30, process=s.shell)
        check(loaded["href"] == PAGE_ORIGIN + "/", f"the window loaded {loaded['href']}")
        windows = wait_until(lambda: viewable_windows(s.desktop, "tenquill"), 10, "a viewable window named tenquill")
        check(len(windows) == 1, f"expected one tenquill window, found {len(windows)}")
        window = windows[0]
        info = wait_until(lambda: (lambda i: i if i["Map State"] == "IsViewable" else None)(xwininfo(s.desktop, window)),
                          10, "the tenquill window to be viewable", lambda: xwininfo(s.desktop, window))
        check((info["Width"], info["Height"]) == ("1280", "860"),
              f"the window is {info['Width']} x {info['Height']}, not 1280 x 860")
        hints = s.desktop.run(["xprop", "-id", hex(window), "WM_NORMAL_HINTS"])
        check("program specified minimum size: 1024 by 700" in hints, f"size hints: {hints.strip()}")
        check("maximum size" not in hints, f"the window has a maximum size: {hints.strip()}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
