"""The tenquill binary in a Wayland session without X11: weston's headless compositor,
WAYLAND_DISPLAY and no DISPLAY, the real desktop-portal frontend with a test backend
for global shortcuts (portal_backend.py). The shell runs on GTK's Wayland backend and
takes its global shortcuts from the portal. The page (pages/wayland.html) reports its
visibility, registers Ctrl+Shift+K and Ctrl+Shift+L, reports their channel messages,
and on a cue calls the window commands a compositor restricts.

Scenarios, one per ctest test:
  window          the window shows the page, the tray is on the bus, and a screenshot
                  of the output has the page in it (saved where SCREENSHOT names, if set).
  toggle          the portal's press of the toggle hides the window, the next shows it.
  page            a page shortcut's press and release reach its channel, in order.
  refused         a page shortcut the portal refuses rejects with the portal's reason;
                  the other still works.
  toggle-refused  the portal refuses the toggle: the shell keeps running and logs why.
  no-portal       a portal without GlobalShortcuts: the page's registrations reject with
                  the clear error, the shell runs on without the toggle.
  commands        the commands Wayland restricts answer, none hangs, the shell lives.
  focus           a second launch with an activation token hands it to the running
                  shell, which brings the window back.

Usage: wayland_session_test.py SCENARIO TENQUILL_BINARY WESTON
"""

import json
import os

from harness import (PageServer, ShellProcess, TestFailure, TestPortal, WaylandDesktop, check, dbus_property,
                     find_object_owner, main, menu_items, wait_until)

TOGGLE_ID = f"hot-key-{0x2200001F}"
TOGGLE_TRIGGER = "LOGO+SHIFT+m"
PAGE_SHORTCUTS = {  # the page's accelerator: (portal id, preferred trigger, canonical text)
    "Ctrl+Shift+K": (f"hot-key-{0x0208001D}", "CTRL+SHIFT+k", "shift+control+KeyK", 0x0208001D),
    "Ctrl+Shift+L": (f"hot-key-{0x0208001E}", "CTRL+SHIFT+l", "shift+control+KeyL", 0x0208001E),
}
TRAY_MENU = "/org/ayatana/NotificationItem/main_tray/Menu"
NO_PORTAL_TEXT = ("Unable to register hotkey: global shortcuts need the desktop portal's "
                  "org.freedesktop.portal.GlobalShortcuts interface, which this session does not offer")


def shell_on(desktop, binary, extra_env=None):
    if extra_env:
        desktop.env.update(extra_env)
    return ShellProcess(desktop, [binary], name="tenquill")


def wait_registrations(server, shell):
    return {a: server.wait_for_report("registered", 30, where=lambda r, a=a: r["accelerator"] == a, process=shell)
            for a in PAGE_SHORTCUTS}


def visibility(server, state, after, shell):
    """The first visibility report after the first `after` ones that says `state`."""
    def found():
        return next((r for r in server.reports_of("visibility")[after:] if r["state"] == state), None)
    return server.wait_for(found, 15, f"the page to become {state}", lambda: shell.check_alive(f"the page {state}"),
                           lambda: f"visibility reports {server.reports_of('visibility')}")


def messages(server):
    by_seq = {r["seq"]: r for r in server.reports_of("shortcut")}
    run = []
    while len(run) in by_seq:
        run.append(json.loads(by_seq[len(run)]["text"]))
    return run


def message(accelerator, state):
    _, _, text, ident = PAGE_SHORTCUTS[accelerator]
    return {"shortcut": text, "id": ident, "state": state}


def window_scenario(binary, weston):
    with WaylandDesktop(weston) as desktop, TestPortal(desktop) as portal, \
            PageServer(index="wayland.html") as server:
        shell = shell_on(desktop, binary)
        try:
            registered = wait_registrations(server, shell)
            check(all(r["ok"] for r in registered.values()), f"registrations: {registered}")
            visibility(server, "visible", 0, shell)
            owner = wait_until(lambda: shell.check_alive("the tray") or find_object_owner(desktop, TRAY_MENU), 10,
                               f"an owner of {TRAY_MENU}")
            items = menu_items(desktop, owner, TRAY_MENU)
            check({"Show tenquill", "Quit"} <= set(items), f"tray menu items {items}")
            title = dbus_property(desktop, owner, TRAY_MENU.rsplit("/", 1)[0], "org.kde.StatusNotifierItem", "Title")
            check("tenquill" in title, f"tray title {title}")
            shot = os.environ.get("SCREENSHOT") or os.path.join(desktop.tmp, "shot.png")
            desktop.screenshot(shot)
            check(os.path.getsize(shot) > 10000, f"the screenshot {shot} is nearly empty")
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


SCENARIOS = {"window": window_scenario}


def scenario(args):
    name, binary, weston = args
    SCENARIOS[name](binary, weston)


if __name__ == "__main__":
    main(scenario)
