"""The tenquill binary in a Wayland session without X11: weston's headless compositor,
WAYLAND_DISPLAY and no DISPLAY, the real desktop-portal frontend with a test backend
for global shortcuts (portal_backend.py). The shell runs on GTK's Wayland backend and
takes its global shortcuts from the portal. The page (pages/wayland.html) reports its
visibility, registers Ctrl+Shift+K and Ctrl+Shift+L, reports their channel messages,
and on cues lets go of Ctrl+Shift+L or calls the commands a compositor restricts.

Scenarios, one per ctest test:
  window          the page loads and is visible, the tray is on the bus, and a screenshot
                  of the output is not blank (kept where SCREENSHOT names, when set).
  toggle          the portal binds the toggle as LOGO+SHIFT+m beside the page's shortcuts,
                  never the same set twice in a row; its press hides the window, the next
                  shows it; the page hears neither.
  page            a page shortcut's press and release reach its channel, also inside
                  another's; a shortcut the user bound to other keys works and is logged;
                  unregistering binds what remains.
  refused         a page shortcut the portal refuses rejects with the portal's reason;
                  the other still works.
  toggle-refused  the portal refuses the toggle: the shell keeps running and logs why.
  no-portal       a portal frontend without GlobalShortcuts: the page's registrations
                  reject with the clear error, the shell runs on without the toggle.
  plasma          a portal that binds at CreateSession and whose BindShortcuts would open
                  the desktop's settings (KDE Plasma 5.27): the toggle and the page's
                  shortcuts are bound by sessions named after the app, with their human
                  descriptions, and fire; a change opens a new session; no settings window.
  no-key          that portal lists the toggle with no key: the shell says so, naming it,
                  and runs on without it; the page's shortcuts work.
  rebind          on that portal the user gives the toggle other keys in the desktop's
                  settings, and the desktop lists every shortcut again, then and at each
                  new session: the shell says once what changed, and the toggle works.
  plasma-keys     that portal writes keys as KDE does ("Ctrl+[", "Ctrl+Alt+Del", and
                  binds a keypad digit only when asked with NUM): the page's shortcuts of
                  such keys are bound with no word of other keys, and fire.
  rekey           on that portal the user takes a page shortcut's key away, a new session
                  lists it without one, and the user gives it a key again: the shell says
                  each change once, and the shortcut works again.
  dialog          a portal that binds after a dialog of its own (GNOME 48): the toggle and
                  the page's shortcuts are bound once it answers, and fire.
  refusing        a portal that refuses every bind: the page's registrations reject with
                  its reason, the shell runs on without the toggle.
  commands        the commands Wayland restricts answer as documented, none hangs.
  focus           a second launch with an activation token hands it over and ends; the
                  running shell takes the token and brings the hidden window back.

Usage: wayland_session_test.py SCENARIO TENQUILL_BINARY WESTON PORTAL_FRONTEND
"""

import collections
import contextlib
import json
import os

from harness import (ShellProcess, TestPortal, WaylandDesktop, check, dbus_property, find_object_owner, main, menu_items,
                     session, wait_until)

TOGGLE_ID = f"hot-key-{0x2200001F}"
TOGGLE_TRIGGER = "LOGO+SHIFT+m"
PAGE_SHORTCUTS = {  # the page's accelerator: (portal id, preferred trigger, canonical text)
    "Ctrl+Shift+K": (f"hot-key-{0x0208001D}", "CTRL+SHIFT+k", "shift+control+KeyK", 0x0208001D),
    "Ctrl+Shift+L": (f"hot-key-{0x0208001E}", "CTRL+SHIFT+l", "shift+control+KeyL", 0x0208001E),
}
TRAY_MENU = "/org/ayatana/NotificationItem/main_tray/Menu"
REFUSED_TEXT = "Unable to register hotkey: the desktop portal refused shift+control+KeyK (not bound)"
TOGGLE_REFUSED_LOG = ("running without the toggle shortcut: "
                      "Unable to register hotkey: the desktop portal refused shift+super+KeyM (not bound)")
# What each restricted command answers on Wayland (docs/bridge-commands.md).
COMMAND_ANSWERS = {
    "plugin:window|cursor_position": lambda r: not r["ok"] and r["error"] == CURSOR_TEXT,
    "plugin:window|inner_position": lambda r: r["ok"] and r["value"] == {"x": 0, "y": 0},
    "plugin:window|outer_position": lambda r: r["ok"] and r["value"] == {"x": 0, "y": 0},
    "plugin:window|inner_size": lambda r: r["ok"] and r["value"]["width"] > 0,
    "plugin:window|is_focused": lambda r: r["ok"] and isinstance(r["value"], bool),
    "plugin:window|is_minimized": lambda r: r["ok"] and r["value"] is False,
    "plugin:window|current_monitor": lambda r: r["ok"] and r["value"]["size"] == {"width": 1280, "height": 800},
    "plugin:window|primary_monitor": lambda r: r["ok"] and r["value"] is not None,
    "plugin:window|available_monitors": lambda r: r["ok"] and len(r["value"]) == 1,
    "plugin:window|monitor_from_point": lambda r: r["ok"] and r["value"] is not None,
    "plugin:window|internal_toggle_maximize": lambda r: r["ok"],
    "plugin:webview|webview_position": lambda r: r["ok"],
    "plugin:menu|popup at": lambda r: r["ok"],
    "plugin:menu|popup": lambda r: r["ok"],
}
CURSOR_TEXT = "the pointer's position is not available: Wayland shows a program the pointer only over its own windows"
TOGGLE_DESCRIPTION = "Show or hide tenquill"
NO_KEY_LOG = ('the desktop bound no key to the global shortcut shift+super+KeyM ("Show or hide tenquill"): '
              "it is not bound")
NO_KEY_TOGGLE_LOG = ("running without the toggle shortcut: "
                     "Unable to register hotkey: the desktop portal refused shift+super+KeyM (no key bound)")
REBOUND_LOG = "the desktop now binds shift+super+KeyM to Meta+Shift+T"
CANCELLED_TEXT = "Unable to register hotkey: the desktop portal refused shift+control+KeyK (cancelled by the user)"
CANCELLED_TOGGLE_LOG = ("running without the toggle shortcut: "
                        "Unable to register hotkey: the desktop portal refused shift+super+KeyM (cancelled by the user)")
NO_PORTAL_TEXT = ("Unable to register hotkey: global shortcuts need the desktop portal's "
                  "org.freedesktop.portal.GlobalShortcuts interface, which this session does not offer")


def wait_registrations(server, shell):
    return {a: server.wait_for_report("registered", 30, where=lambda r, a=a: r["accelerator"] == a, process=shell)
            for a in PAGE_SHORTCUTS}


def registered_ok(server, shell):
    registered = wait_registrations(server, shell)
    check(all(r["ok"] for r in registered.values()), f"registrations: {registered}")


def visibility(server, state, after, shell):
    """The first visibility report after the first `after` ones that says `state`."""
    def found():
        return next((r for r in server.reports_of("visibility")[after:] if r["state"] == state), None)
    return server.wait_for(found, 15, f"the page to become {state}", lambda: shell.check_alive(f"the page {state}"),
                           lambda: f"visibility reports {server.reports_of('visibility')}")


def toggled(server, portal, shell, state):
    """Presses the toggle at the portal; the page becomes `state`."""
    seen = len(server.reports_of("visibility"))
    portal.order(press=TOGGLE_ID)
    visibility(server, state, seen, shell)


def bound_ids(portal, shell, want):
    """Waits for a bind that bound exactly the ids `want`."""
    return portal.wait_for_bind(lambda b: set(b["bound"]) == set(want), process=shell)


def messages(server):
    by_seq = {r["seq"]: r for r in server.reports_of("shortcut")}
    run = []
    while len(run) in by_seq:
        run.append(json.loads(by_seq[len(run)]["text"]))
    return run


def message(accelerator, state):
    _, _, text, ident = PAGE_SHORTCUTS[accelerator]
    return {"shortcut": text, "id": ident, "state": state}


def expect_messages(server, shell, want, what):
    wait_until(lambda: shell.check_alive(what) or len(messages(server)) >= len(want), 10,
               f"{len(want)} channel messages for {what}", lambda: messages(server))
    check(messages(server) == want, f"{what}: the page received {messages(server)}, expected {want}")


def stderr_has(shell, text, what):
    wait_until(lambda: shell.check_alive(what) or any(text in line for line in shell.stderr_tail(60).splitlines()),
               10, what, lambda: shell.stderr_tail())


Session = collections.namedtuple("Session", "desktop portal server shell")


@contextlib.contextmanager
def running_shell(binary, weston, frontend, shortcuts=True, orders=(), accelerators=None):
    """weston, the portal (given `orders` before the shell starts), the page server and
    the shell on wayland.html, which registers `accelerators` when given."""
    with session(display=WaylandDesktop(weston), serve=False) as s:
        portal = s.hold(TestPortal(s.desktop, frontend, shortcuts))
        s.serve(index="wayland.html",
                documents={} if accelerators is None else {"/accelerators.json": accelerators})
        for order in orders:
            portal.order(**order)
        s.start([binary])
        yield Session(s.desktop, portal, s.server, s.shell)
        s.shell.check_alive("the end of the test")


def window_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend) as s:
        registered_ok(s.server, s.shell)
        visibility(s.server, "visible", 0, s.shell)
        owner = wait_until(lambda: s.shell.check_alive("the tray") or find_object_owner(s.desktop, TRAY_MENU), 10,
                           f"an owner of {TRAY_MENU}")
        items = menu_items(s.desktop, owner, TRAY_MENU)
        check({"Show tenquill", "Quit"} <= set(items), f"tray menu items {items}")
        title = dbus_property(s.desktop, owner, TRAY_MENU.rsplit("/", 1)[0], "org.kde.StatusNotifierItem", "Title")
        check("tenquill" in title, f"tray title {title}")
        # No panel shows indicators here: said once, and none of the toolkit's warnings of
        # a stand-in status icon (weston's headless seat has no keyboard, which GDK warns
        # of on its own).
        stderr_has(s.shell, "no status-notifier host is present", "the line that no tray host is present")
        stderr = s.shell.stderr_tail(400)
        said = [line for line in stderr.splitlines() if "no status-notifier host is present" in line]
        check(len(said) == 1 and "Gtk-CRITICAL" not in stderr and "StatusIcon" not in stderr,
              f"without a tray host the shell said:\n{stderr}")
        shot = os.environ.get("SCREENSHOT") or os.path.join(s.desktop.tmp, "shot.png")
        s.desktop.screenshot(shot)
        check(os.path.getsize(shot) > 10000, f"the screenshot {shot} is nearly empty")


def toggle_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend) as s:
        registered_ok(s.server, s.shell)
        bind = bound_ids(s.portal, s.shell, [TOGGLE_ID] + [v[0] for v in PAGE_SHORTCUTS.values()])
        check(bind["shortcuts"][TOGGLE_ID] == TOGGLE_TRIGGER, f"the toggle's preferred trigger: {bind}")
        asked = [b["shortcuts"] for b in s.portal.binds()]
        check(all(a != b for a, b in zip(asked, asked[1:])), f"the same set was bound twice in a row: {asked}")
        visibility(s.server, "visible", 0, s.shell)
        toggled(s.server, s.portal, s.shell, "hidden")
        toggled(s.server, s.portal, s.shell, "visible")
        check(messages(s.server) == [], f"the toggle reached the page: {messages(s.server)}")


def page_scenario(binary, weston, frontend):
    # The user binds L to other keys: accepted, and logged.
    with running_shell(binary, weston, frontend, orders=[{"trigger": {"CTRL+SHIFT+l": "CTRL+ALT+l"}}]) as s:
        registered_ok(s.server, s.shell)
        k, l = PAGE_SHORTCUTS["Ctrl+Shift+K"][0], PAGE_SHORTCUTS["Ctrl+Shift+L"][0]
        bound_ids(s.portal, s.shell, [TOGGLE_ID, k, l])
        stderr_has(s.shell, "the desktop bound shift+control+KeyL to CTRL+ALT+l instead of CTRL+SHIFT+l",
                   "the log line of the changed trigger")
        s.portal.order(press=k)
        expect_messages(s.server, s.shell, [message("Ctrl+Shift+K", "Pressed"), message("Ctrl+Shift+K", "Released")],
                        "a press of K")
        # L pressed and released while K is held: each keeps its own press and release.
        s.portal.order(activate=k)
        s.portal.order(press=l)
        s.portal.order(deactivate=k)
        expect_messages(s.server, s.shell, [message("Ctrl+Shift+K", state) for state in ("Pressed", "Released", "Pressed")]
                        + [message("Ctrl+Shift+L", "Pressed"), message("Ctrl+Shift+L", "Released"),
                           message("Ctrl+Shift+K", "Released")], "L inside a press of K")
        # The page lets go of L: the portal binds what remains.
        s.server.cue("unregister")
        unregistered = s.server.wait_for_report("unregistered", 10, process=s.shell)
        check(unregistered["ok"], f"unregister: {unregistered}")
        bound_ids(s.portal, s.shell, [TOGGLE_ID, k])


def refused_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"refuse": ["CTRL+SHIFT+k"]}]) as s:
        registered = wait_registrations(s.server, s.shell)
        refused = registered["Ctrl+Shift+K"]
        check(not refused["ok"], "Ctrl+Shift+K was registered although the portal refused it")
        check(refused["error"] == REFUSED_TEXT, f"Ctrl+Shift+K was refused with {refused['error']!r}")
        check(registered["Ctrl+Shift+L"]["ok"], f"Ctrl+Shift+L: {registered['Ctrl+Shift+L']}")
        s.portal.order(press=PAGE_SHORTCUTS["Ctrl+Shift+L"][0])
        expect_messages(s.server, s.shell, [message("Ctrl+Shift+L", "Pressed"), message("Ctrl+Shift+L", "Released")],
                        "L beside the refused K")


def toggle_refused_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"refuse": [TOGGLE_TRIGGER]}]) as s:
        registered_ok(s.server, s.shell)
        stderr_has(s.shell, TOGGLE_REFUSED_LOG, "the log line of the refused toggle")
        visibility(s.server, "visible", 0, s.shell)


def no_portal_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, shortcuts=False) as s:
        registered = wait_registrations(s.server, s.shell)
        for accelerator, result in registered.items():
            check(not result["ok"] and result["error"] == NO_PORTAL_TEXT, f"{accelerator}: {result}")
        stderr_has(s.shell, "running without the toggle shortcut: " + NO_PORTAL_TEXT, "the refused toggle's line")
        visibility(s.server, "visible", 0, s.shell)


def portal_events(portal, name):
    return [e for e in portal.backend.events if e.get("event") == name]


def session_binding(portal, shell, want, after=0):
    """Waits for a session, after the first `after` ones, whose CreateSession bound
    exactly the ids `want`."""
    def found():
        shell.check_alive("a session at the portal")
        return next((e for e in portal_events(portal, "session")[after:] if set(e["bound"]) == set(want)), None)
    return wait_until(found, 20, f"a session binding {sorted(want)}", lambda: portal_events(portal, "session"))


def let_go_of_l(s, remaining):
    """The page unregisters Ctrl+Shift+L; waits for the new session that lists `remaining`."""
    sessions = len(portal_events(s.portal, "session"))
    s.server.cue("unregister")
    unregistered = s.server.wait_for_report("unregistered", 10, process=s.shell)
    check(unregistered["ok"], f"unregister: {unregistered}")
    session_binding(s.portal, s.shell, remaining, after=sessions)


def plasma_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"mode": "plasma"}]) as s:
        registered_ok(s.server, s.shell)
        k, l = PAGE_SHORTCUTS["Ctrl+Shift+K"][0], PAGE_SHORTCUTS["Ctrl+Shift+L"][0]
        session = session_binding(s.portal, s.shell, [TOGGLE_ID, k, l])
        check(session["handle"].rsplit("/", 1)[-1] == "tenquill", f"the session is not named after the app: {session}")
        asked = session["shortcuts"]
        check(asked[TOGGLE_ID] == {"description": TOGGLE_DESCRIPTION, "preferred_trigger": TOGGLE_TRIGGER},
              f"the toggle as the desktop lists it: {asked[TOGGLE_ID]}")
        check(asked[k]["description"] == "Ctrl+Shift+K", f"a page shortcut as the desktop lists it: {asked[k]}")
        visibility(s.server, "visible", 0, s.shell)
        toggled(s.server, s.portal, s.shell, "hidden")
        toggled(s.server, s.portal, s.shell, "visible")
        s.portal.order(press=k)
        expect_messages(s.server, s.shell, [message("Ctrl+Shift+K", "Pressed"), message("Ctrl+Shift+K", "Released")],
                        "a press of K bound at CreateSession")
        # The page lets go of L: a new session carries what remains.
        let_go_of_l(s, [TOGGLE_ID, k])
        toggled(s.server, s.portal, s.shell, "hidden")
        check(portal_events(s.portal, "settings-window") == [],
              f"the desktop's settings were opened: {portal_events(s.portal, 'settings-window')}")
        check(s.portal.binds() == [], f"BindShortcuts was called on a desktop that binds at CreateSession: "
                                      f"{s.portal.binds()}")


def no_key_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"mode": "plasma"}, {"no_key": [TOGGLE_ID]}]) as s:
        registered_ok(s.server, s.shell)
        stderr_has(s.shell, NO_KEY_LOG, "the log line naming the shortcut without a key")
        stderr_has(s.shell, NO_KEY_TOGGLE_LOG, "the log line of the toggle the shell runs without")
        s.portal.order(press=PAGE_SHORTCUTS["Ctrl+Shift+K"][0])
        expect_messages(s.server, s.shell, [message("Ctrl+Shift+K", "Pressed"), message("Ctrl+Shift+K", "Released")],
                        "a page shortcut beside the toggle without a key")
        visibility(s.server, "visible", 0, s.shell)
        check(portal_events(s.portal, "settings-window") == [], "the desktop's settings were opened")


def rebind_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"mode": "plasma"}]) as s:
        registered_ok(s.server, s.shell)
        k, l = PAGE_SHORTCUTS["Ctrl+Shift+K"][0], PAGE_SHORTCUTS["Ctrl+Shift+L"][0]
        session_binding(s.portal, s.shell, [TOGGLE_ID, k, l])
        s.portal.order(rebind={TOGGLE_ID: "LOGO+SHIFT+t"})
        stderr_has(s.shell, REBOUND_LOG, "the log line of the toggle's new keys")
        visibility(s.server, "visible", 0, s.shell)
        toggled(s.server, s.portal, s.shell, "hidden")
        # The page lets go of L: the new session lists the toggle with the keys the user chose.
        let_go_of_l(s, [TOGGLE_ID, k])
        toggled(s.server, s.portal, s.shell, "visible")  # the new session's answer has been taken
        said = desktop_bindings_said(s.shell)
        check(said == [REBOUND_LOG], "the shell told of the desktop's bindings:\n" + "\n".join(said))


def desktop_bindings_said(shell):
    """The shell's lines about what the desktop binds."""
    return [line.split("] ", 1)[-1] for line in shell.stderr_tail(400).splitlines()
            if "the desktop now binds" in line or "the desktop bound" in line]


def plasma_keys_scenario(binary, weston, frontend):
    accelerators = ["Ctrl+Shift+[", "Ctrl+Alt+Delete", "Alt+Shift+Slash", "Ctrl+Shift+PageUp",
                    "Ctrl+Shift+Backquote", "Ctrl+Shift+Space", "Ctrl+Alt+Numpad1"]
    with running_shell(binary, weston, frontend, orders=[{"mode": "plasma"}], accelerators=accelerators) as s:
        for accelerator in accelerators:
            registered = s.server.wait_for_report(
                "registered", 30, where=lambda r, a=accelerator: r["accelerator"] == a, process=s.shell)
            check(registered["ok"], f"{accelerator}: {registered}")
        # Each answer was taken, and anything it made the shell say said, before the page heard it.
        check(desktop_bindings_said(s.shell) == [],
              "the shell took KDE's notation for other keys:\n" + "\n".join(desktop_bindings_said(s.shell)))
        session = portal_events(s.portal, "session")[-1]
        bracket = next(sid for sid, props in session["shortcuts"].items()
                       if props["preferred_trigger"] == "CTRL+SHIFT+bracketleft")
        s.portal.order(press=bracket)
        wait_until(lambda: s.shell.check_alive("a press of Ctrl+Shift+[") or len(messages(s.server)) >= 2, 10,
                   "the channel messages of Ctrl+Shift+[", lambda: messages(s.server))
        check([(m["shortcut"], m["state"]) for m in messages(s.server)] ==
              [("shift+control+BracketLeft", "Pressed"), ("shift+control+BracketLeft", "Released")],
              f"a press of Ctrl+Shift+[: {messages(s.server)}")


def rekey_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"mode": "plasma"}]) as s:
        registered_ok(s.server, s.shell)
        k, l = PAGE_SHORTCUTS["Ctrl+Shift+K"][0], PAGE_SHORTCUTS["Ctrl+Shift+L"][0]
        session_binding(s.portal, s.shell, [TOGGLE_ID, k, l])
        s.portal.order(rebind={k: ""})
        stderr_has(s.shell, "the desktop now binds shift+control+KeyK to no key", "the line of K without a key")
        # The page lets go of L: the new session lists K without a key.
        let_go_of_l(s, [TOGGLE_ID, k])
        visibility(s.server, "visible", 0, s.shell)
        toggled(s.server, s.portal, s.shell, "hidden")  # the new session's answer has been taken
        s.portal.order(rebind={k: "CTRL+ALT+k"})
        stderr_has(s.shell, "the desktop now binds shift+control+KeyK to Ctrl+Alt+K", "the line of K's new key")
        s.portal.order(press=k)
        expect_messages(s.server, s.shell, [message("Ctrl+Shift+K", "Pressed"), message("Ctrl+Shift+K", "Released")],
                        "a press of K under the key the user gave it")
        said = desktop_bindings_said(s.shell)
        check(said == ["the desktop now binds shift+control+KeyK to no key",
                       "the desktop now binds shift+control+KeyK to Ctrl+Alt+K"],
              "the shell told of the desktop's bindings:\n" + "\n".join(said))


def dialog_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"mode": "dialog", "delay": 1.5}]) as s:
        registered_ok(s.server, s.shell)
        k, l = PAGE_SHORTCUTS["Ctrl+Shift+K"][0], PAGE_SHORTCUTS["Ctrl+Shift+L"][0]
        bound_ids(s.portal, s.shell, [TOGGLE_ID, k, l])
        check(portal_events(s.portal, "dialog"), "the portal showed no dialog")
        toggled(s.server, s.portal, s.shell, "hidden")
        toggled(s.server, s.portal, s.shell, "visible")
        s.portal.order(press=l)
        expect_messages(s.server, s.shell, [message("Ctrl+Shift+L", "Pressed"), message("Ctrl+Shift+L", "Released")],
                        "a press of L bound after the dialog")


def refusing_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend, orders=[{"mode": "refusing"}]) as s:
        registered = wait_registrations(s.server, s.shell)
        check(not registered["Ctrl+Shift+K"]["ok"] and registered["Ctrl+Shift+K"]["error"] == CANCELLED_TEXT,
              f"Ctrl+Shift+K at a refusing portal: {registered['Ctrl+Shift+K']}")
        check(not registered["Ctrl+Shift+L"]["ok"], f"Ctrl+Shift+L at a refusing portal: {registered['Ctrl+Shift+L']}")
        stderr_has(s.shell, CANCELLED_TOGGLE_LOG, "the log line of the refused toggle")
        visibility(s.server, "visible", 0, s.shell)


def commands_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend) as s:
        registered_ok(s.server, s.shell)
        s.server.cue("commands")
        s.server.wait_for_report("commands-done", 20, process=s.shell)
        answers = {}
        for report in s.server.reports_of("command"):
            answers.setdefault(report["command"], []).append(report)
        for command, expected in COMMAND_ANSWERS.items():
            check(command in answers and expected(answers[command][0]), f"{command} answered {answers.get(command)}")
        check(len(answers["plugin:window|internal_toggle_maximize"]) == 2, f"maximize toggles: {answers}")


def focus_scenario(binary, weston, frontend):
    with running_shell(binary, weston, frontend) as s:
        registered_ok(s.server, s.shell)
        toggled(s.server, s.portal, s.shell, "hidden")
        seen = len(s.server.reports_of("visibility"))
        with ShellProcess(s.desktop, [binary, "tenquill://focus"], name="second",
                          env={"XDG_ACTIVATION_TOKEN": "test-token-1"}) as second:
            status = second.wait_exit(20)
            check(status == 0, f"the second launch {second.describe_exit(status)}: {second.stderr_tail()}")
        visibility(s.server, "visible", seen, s.shell)
        stderr_has(s.shell, "presenting the next window with an activation token",
                   "the running shell taking the token")


SCENARIOS = {"window": window_scenario, "toggle": toggle_scenario, "page": page_scenario,
             "refused": refused_scenario, "toggle-refused": toggle_refused_scenario, "no-portal": no_portal_scenario,
             "plasma": plasma_scenario, "no-key": no_key_scenario, "rebind": rebind_scenario,
             "plasma-keys": plasma_keys_scenario, "rekey": rekey_scenario, "dialog": dialog_scenario,
             "refusing": refusing_scenario, "commands": commands_scenario, "focus": focus_scenario}


def scenario(args):
    name, binary, weston, frontend = args
    SCENARIOS[name](binary, weston, frontend)


if __name__ == "__main__":
    main(scenario)
