"""Hide on close and the tray, as a user meets them: a close request (what a window
manager sends for the close button) hides the tenquill window while the page keeps
running; the tray, driven over D-Bus exactly as a panel drives it, shows the icon and
tooltip, "Show tenquill" brings the same page back and "Quit" ends the process with
status 0 and removes the icon's files.

Usage: close_and_tray_test.py TENQUILL_BINARY
"""

import os
import re
import stat
import struct

from harness import (check, dbus_property, find_object_owner, main, menu_click, menu_items, send_close_request, session,
                     viewable_windows, wait_until, xwininfo)

TRAY_PATH = "/org/ayatana/NotificationItem/main_tray"
MENU_PATH = TRAY_PATH + "/Menu"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def variant_text(reply):
    match = re.search(r"<'((?:[^'\\]|\\.)*)'>", reply)
    return match.group(1) if match else None


def scenario(args):
    with session([args[0]]) as s:
        loaded = s.server.wait_for_report("loaded", 30, process=s.shell)
        load_id = loaded["loadId"]
        windows = wait_until(lambda: viewable_windows(s.desktop, "tenquill"), 10, "a viewable window named tenquill")
        check(len(windows) == 1, "more than one viewable window named tenquill:\n" +
              s.desktop.run(["xwininfo", "-root", "-children"]))
        window = windows[0]
        map_state = lambda: xwininfo(s.desktop, window)["Map State"]
        wait_until(lambda: map_state() == "IsViewable", 10, "the window to be viewable", map_state)

        # The tray as a panel sees it.
        owner = wait_until(lambda: find_object_owner(s.desktop, MENU_PATH), 10, f"an owner of {MENU_PATH}")
        title = variant_text(dbus_property(s.desktop, owner, TRAY_PATH, "org.kde.StatusNotifierItem", "Title"))
        check(title == "tenquill", f"tray tooltip (title) {title!r}")
        folder = variant_text(dbus_property(s.desktop, owner, TRAY_PATH, "org.kde.StatusNotifierItem",
                                            "IconThemePath"))
        icon = variant_text(dbus_property(s.desktop, owner, TRAY_PATH, "org.kde.StatusNotifierItem", "IconName"))
        icon_file = os.path.join(folder or "", f"{icon}.png")
        check(os.path.isfile(icon_file), f"tray icon file {icon_file} is missing")
        check(png_size(icon_file) == (512, 512), f"tray icon is {png_size(icon_file)}, not the 512 x 512 icon")
        mode = stat.S_IMODE(os.stat(folder).st_mode)
        check(mode == 0o700, f"the icon folder {folder} has mode {mode:o}, not 700")
        items = menu_items(s.desktop, owner, MENU_PATH)
        check(list(items) == ["Show tenquill", "Quit"], f"tray menu items {list(items)}")
        # No panel shows indicators on this desktop: the shell says so once, and puts no
        # stand-in icon window of its own on the screen.
        stderr = s.shell.stderr_tail(400)
        said = [line for line in stderr.splitlines() if "no status-notifier host is present" in line]
        check(len(said) == 1 and "Gtk-CRITICAL" not in stderr, f"without a tray host the shell said:\n{stderr}")
        tree = s.desktop.run(["xwininfo", "-root", "-tree"])
        check(not re.search(r"\s16x16\+", tree), "a 16 x 16 stand-in icon window is on the screen:\n" + tree)

        # Close: hidden, and the page keeps counting.
        send_close_request(s.desktop, window)
        wait_until(lambda: map_state() == "IsUnMapped", 10, "the window to be hidden after the close request",
                   lambda: f"{map_state()}; stderr: {s.shell.stderr_tail()}")
        s.shell.check_alive("the window to hide")
        s.server.wait_for_report("tick", 10, process=s.shell)
        at_hide = s.server.reports_of("tick")[-1]["ticks"]
        s.server.wait_for_report("tick", 20, where=lambda r: r["loadId"] == load_id and r["ticks"] >= at_hide + 5,
                                 process=s.shell)

        # "Show tenquill": the same page comes back.
        menu_click(s.desktop, owner, MENU_PATH, items["Show tenquill"])
        wait_until(lambda: map_state() == "IsViewable", 10, "the window to be shown by the tray", map_state)
        before = s.server.reports_of("tick")[-1]["ticks"]
        s.server.wait_for_report("tick", 10, where=lambda r: r["ticks"] > before, process=s.shell)
        loads = s.server.reports_of("loaded")
        check(len(loads) == 1, f"the page was loaded {len(loads)} times; hiding must not reload it")
        check({r["loadId"] for r in s.server.reports_of("tick")} == {load_id}, "ticks came from another page load")

        # "Quit": status 0, and the icon's private folder is gone.
        menu_click(s.desktop, owner, MENU_PATH, items["Quit"], ends_process=True)
        status = s.shell.wait_exit(10)
        check(status == 0, f"Quit: tenquill {s.shell.describe_exit(status)}; stderr:\n{s.shell.stderr_tail()}")
        check(not os.path.exists(folder), f"the icon folder {folder} is left behind after Quit")


if __name__ == "__main__":
    main(scenario)
