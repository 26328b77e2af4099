"""Global shortcuts of the tenquill binary on a real X server, pressed with xdotool the
way a keyboard presses them. The page (pages/shortcuts.html) registers Ctrl+Shift+K,
Ctrl+Shift+L, MediaPlayPause and Shift+MediaTrackNext through
"plugin:global-shortcut|register" with a channel and reports every channel message.

Scenarios, one per ctest test:
  toggle          shift+super+m hides the visible window and shows it again; Shift+M,
                  Super+M, M and Ctrl+Shift+Super+M do nothing; with Caps Lock and
                  Num Lock on it still works.
  page            one press of a page shortcut gives Pressed then Released; a key held
                  while the server repeats it (the repeats are counted) still gives one
                  of each; a second shortcut pressed while the first is held gets its
                  own pair inside the first's; media keys reach the page with their
                  modifiers, and only the registered combination does.
  refused         a shortcut another X client holds is refused with the registration
                  text; the page's other shortcuts still work.
  toggle-refused  with shift+super+m held by another client, the shell starts without
                  its toggle, says so once on stderr, the page's shortcuts work, and its
                  tray is there to bring the window back and to quit.
  layout-ru, layout-fr
                  with a Cyrillic or an AZERTY layout set before start-up, the shell
                  starts, and the toggle and a page shortcut answer the physical
                  positions of their keys, pressed by X keycode; on AZERTY the key that
                  prints "m" (another position) does not toggle.
  media-foreign   with two media shortcuts registered, another client can still grab
                  the media keys nobody registered, and cannot grab the registered ones.
  reserved        the page's unregister of the toggle leaves it working, and its register
                  of the toggle's combination is refused with the shell's text.
  remapped        after the Super keys move from Mod4 to Mod3 while the shell runs, the
                  toggle and the page's media shortcuts still answer: the grabs are made
                  again with the new bits.

A step that must do nothing is followed by a press of a page shortcut: the shell
handles X events in order, so once that press has reached the page, whatever the
earlier keys did has happened.

Usage: shortcut_test.py SCENARIO TENQUILL_BINARY
"""

import json
import threading
import time

from harness import (check, find_object_owner, foreign_key_grab, grab_refused, main, menu_click, menu_items,
                     press_keycodes, quit_from_tray, send_close_request, session, viewable_windows, wait_until,
                     xwininfo)

X_SHIFT, X_LOCK, X_CONTROL, X_MOD2, X_MOD4 = 1 << 0, 1 << 1, 1 << 2, 1 << 4, 1 << 6

# X keycodes of physical positions (the evdev code plus 8): the same on every layout.
KEYCODE_CONTROL_L, KEYCODE_SHIFT_L, KEYCODE_SUPER_L = 37, 50, 133
KEYCODE_K, KEYCODE_M = 45, 58
KEYCODE_SEMICOLON = 47  # where AZERTY prints "m"
KEYCODE_NEXT, KEYCODE_PLAY, KEYCODE_PREVIOUS, KEYCODE_REWIND, KEYCODE_FORWARD = 171, 172, 173, 176, 216

ACCELERATORS = ("Ctrl+Shift+K", "Ctrl+Shift+L", "MediaPlayPause", "Shift+MediaTrackNext")
# Identifiers: the modifier set (Shift 0x200, Control 0x8) shifted left by 16, plus
# the key's index in the key-code list (KeyK 29, KeyL 30, MediaPlayPause 131,
# MediaTrackNext 134).
SHORTCUTS = {
    "ctrl+shift+k": ("shift+control+KeyK", 0x0208001D),
    "ctrl+shift+l": ("shift+control+KeyL", 0x0208001E),
    "XF86AudioPlay": ("MediaPlayPause", 131),
    "shift+XF86AudioNext": ("shift+MediaTrackNext", 0x02000086),
}
REFUSED_TEXT = "Unable to register hotkey: RegisterEventHotKey failed for KeyK"
RESERVED_TEXT = "HotKey reserved by the shell: shift+super+KeyM"
TOGGLE_REFUSED_TEXT = ("[tenquill error] running without the toggle shortcut: "
                       "Unable to register hotkey: RegisterEventHotKey failed for KeyM")
TRAY_MENU = "/org/ayatana/NotificationItem/main_tray/Menu"
# Long enough for the X server to repeat a held key several times (it starts after
# about half a second): the hold is the input, not a wait for the shell.
HOLD_SECONDS = 1.5


def message(keys, state):
    """The channel message of a press or release, as its JSON text, keys in order."""
    text, ident = SHORTCUTS[keys]
    return json.dumps({"shortcut": text, "id": ident, "state": state}, separators=(",", ":"))


def pair(keys):
    return [message(keys, "Pressed"), message(keys, "Released")]


def xdotool(desktop, *args):
    desktop.run(["xdotool", *args])


def pointer_modifiers(desktop):
    """The server's modifier state, lock keys included."""
    from Xlib import display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        return connection.screen().root.query_pointer().mask
    finally:
        connection.close()


class KeyPresses:
    """Counts the presses of one X keycode that the server generates while the block
    runs, through the RECORD extension: it sees device events before any grab routes
    them, the server's auto-repeat among them."""

    def __init__(self, desktop, keycode):
        self.desktop = desktop
        self.keycode = keycode
        self.count = 0

    def __enter__(self):
        from Xlib import X, display as xdisplay
        from Xlib.ext import record
        self.control = xdisplay.Display(self.desktop.display)
        self.data = xdisplay.Display(self.desktop.display)
        check(self.control.has_extension("RECORD"), "the X server has no RECORD extension")
        self.context = self.control.record_create_context(0, [record.AllClients], [{
            "core_requests": (0, 0), "core_replies": (0, 0), "ext_requests": (0, 0, 0, 0),
            "ext_replies": (0, 0, 0, 0), "delivered_events": (0, 0), "device_events": (X.KeyPress, X.KeyPress),
            "errors": (0, 0), "client_started": False, "client_died": False}])
        self.control.sync()
        self.started = threading.Event()
        self.thread = threading.Thread(target=self._record, daemon=True)
        self.thread.start()
        wait_until(self.started.is_set, 10, "the key recording to start")
        return self

    def _record(self):
        from Xlib.ext import record
        from Xlib.protocol import rq

        def on_reply(reply):
            if reply.category == record.StartOfData:
                self.started.set()
            if reply.category != record.FromServer or reply.client_swapped:
                return
            data = reply.data
            while data:
                event, data = rq.EventField(None).parse_binary_value(data, self.data.display, None, None)
                if event.detail == self.keycode:
                    self.count += 1
        self.data.record_enable_context(self.context, on_reply)  # returns once the context is disabled

    def __exit__(self, *exc):
        self.control.record_disable_context(self.context)
        self.control.sync()
        self.thread.join(10)
        self.control.record_free_context(self.context)
        self.control.close()
        self.data.close()


class Page:
    """The shortcut page's reports: registration results and channel messages."""

    def __init__(self, server, shell):
        self.server = server
        self.shell = shell
        self.seen = 0  # channel messages checked so far

    def registrations(self):
        results = {}
        for accelerator in ACCELERATORS:
            report = self.server.wait_for_report("registered", 30, where=lambda r: r["accelerator"] == accelerator,
                                                 process=self.shell)
            results[accelerator] = report
        return results

    def messages(self):
        """The channel messages in the order the page received them. Reports can
        reach the server out of order, so only the first run without a gap counts."""
        by_seq = {r["seq"]: r for r in self.server.reports_of("shortcut")}
        run = []
        while len(run) in by_seq:
            run.append(by_seq[len(run)])
        return run

    def expect(self, what, texts, timeout=10):
        """The next messages are exactly `texts`, in order, each channel's numbered in
        sending order."""
        want = self.seen + len(texts)
        wait_until(lambda: self.shell.check_alive(what) or len(self.messages()) >= want, timeout,
                   f"{len(texts)} channel message(s) for {what}",
                   lambda: [m["text"] for m in self.messages()[self.seen:]])
        got = self.messages()[self.seen:want]
        check([m["text"] for m in got] == texts,
              f"{what}: the page received {[m['text'] for m in got]}, expected {texts}")
        # Each register call has a channel of its own, numbered from 0.
        indices = {}
        for m in self.messages()[:want]:
            indices.setdefault(json.loads(m["text"])["shortcut"], []).append(m["index"])
        for shortcut, seen in indices.items():
            check(seen == list(range(len(seen))), f"{what}: channel indices {seen} of {shortcut} are not 0, 1, ...")
        self.seen = want

    def check_nothing_more(self, what):
        extra = self.messages()[self.seen:]
        check(not extra, f"{what}: unexpected channel messages {[m['text'] for m in extra]}")


def started_page(s, binary):
    """Starts the shell in the session `s` and returns what its page hears."""
    return Page(s.server, s.start([binary]))


def registered_window(desktop, shell, page, what="registrations"):
    """Once every accelerator of the page is registered, the shell's window."""
    registered = page.registrations()
    check(all(r["ok"] for r in registered.values()), f"{what}: {registered}")
    return the_window(desktop, shell)


def the_window(desktop, shell):
    windows = wait_until(lambda: shell.check_alive("the window") or viewable_windows(desktop, "tenquill"), 20,
                         "a viewable window named tenquill")
    check(len(windows) == 1, f"expected one tenquill window, found {len(windows)}")
    return windows[0]


def toggle_scenario(binary):
    with session(index="shortcuts.html") as s:
        page = started_page(s, binary)
        window = registered_window(s.desktop, s.shell, page)
        map_state = lambda: xwininfo(s.desktop, window)["Map State"]

        def toggle(expected, what):
            started = time.monotonic()
            xdotool(s.desktop, "key", "shift+super+m")
            wait_until(lambda: map_state() == expected, 10, f"the window to be {expected} after {what}",
                       lambda: f"{map_state()}; stderr: {s.shell.stderr_tail()}")
            return time.monotonic() - started

        timings = [toggle("IsUnMapped", "shift+super+m"), toggle("IsViewable", "shift+super+m again")]

        for keys in ("shift+m", "super+m", "m", "ctrl+shift+super+m"):
            xdotool(s.desktop, "key", keys)
            xdotool(s.desktop, "key", "ctrl+shift+k")
            page.expect(f"the page shortcut pressed after {keys}", pair("ctrl+shift+k"))
            check(map_state() == "IsViewable", f"{keys} changed the window: {map_state()}")

        xdotool(s.desktop, "key", "Caps_Lock", "Num_Lock")
        locks = pointer_modifiers(s.desktop) & (X_LOCK | X_MOD2)
        check(locks == X_LOCK | X_MOD2, f"Caps Lock and Num Lock are not both on (lock state {locks:#x})")
        timings += [toggle("IsUnMapped", "shift+super+m with the lock keys on"),
                    toggle("IsViewable", "shift+super+m again with the lock keys on")]
        xdotool(s.desktop, "key", "ctrl+shift+k")
        page.expect("the page shortcut with the lock keys on", pair("ctrl+shift+k"))
        page.check_nothing_more("the toggle scenario")
        print("toggle round trips (s): " + ", ".join(f"{t:.3f}" for t in timings))
        s.shell.check_alive("the end of the test")


def page_scenario(binary):
    with session(index="shortcuts.html") as s:
        page = started_page(s, binary)
        registered_window(s.desktop, s.shell, page)

        xdotool(s.desktop, "key", "ctrl+shift+k")
        page.expect("one press of ctrl+shift+k", pair("ctrl+shift+k"))

        with KeyPresses(s.desktop, KEYCODE_K) as presses:
            xdotool(s.desktop, "keydown", "ctrl+shift+k")
            page.expect("ctrl+shift+k held down", [message("ctrl+shift+k", "Pressed")])
            time.sleep(HOLD_SECONDS)  # holding the key: the server repeats it meanwhile
            xdotool(s.desktop, "keyup", "k")
            page.expect("ctrl+shift+k released after a long hold", [message("ctrl+shift+k", "Released")])
        xdotool(s.desktop, "keyup", "ctrl+shift")
        # Without repeats "one press, one release" would hold trivially.
        check(presses.count > 1, f"the X server did not repeat the held K ({presses.count} press(es))")

        # L pressed and released while K is held: the keyboard stays grabbed by K's
        # press, and both keep their own press and release.
        xdotool(s.desktop, "keydown", "ctrl+shift+k")
        xdotool(s.desktop, "key", "l")
        xdotool(s.desktop, "keyup", "k")
        xdotool(s.desktop, "keyup", "ctrl+shift")
        page.expect("ctrl+shift+l inside a press of ctrl+shift+k",
                    [message("ctrl+shift+k", "Pressed")] + pair("ctrl+shift+l") +
                    [message("ctrl+shift+k", "Released")])

        xdotool(s.desktop, "key", "XF86AudioPlay")
        page.expect("the play key", pair("XF86AudioPlay"))
        # Next alone and with Control is not a shortcut here; Shift+Next is.
        xdotool(s.desktop, "key", "XF86AudioNext")
        xdotool(s.desktop, "key", "ctrl+XF86AudioNext")
        xdotool(s.desktop, "key", "shift+XF86AudioNext")
        page.expect("shift+next after next and ctrl+next", pair("shift+XF86AudioNext"))
        xdotool(s.desktop, "key", "ctrl+alt+shift+k")
        xdotool(s.desktop, "key", "ctrl+shift+l")
        page.expect("ctrl+shift+l after ctrl+alt+shift+k", pair("ctrl+shift+l"))
        page.check_nothing_more("the page scenario")
        s.shell.check_alive("the end of the test")


def refused_scenario(binary):
    with session(index="shortcuts.html") as s:
        s.hold(foreign_key_grab(s.desktop, "k", X_CONTROL | X_SHIFT))
        page = started_page(s, binary)
        registered = page.registrations()
        refused = registered["Ctrl+Shift+K"]
        check(not refused["ok"], "Ctrl+Shift+K was registered although another client holds it")
        check(refused["error"] == REFUSED_TEXT, f"Ctrl+Shift+K was refused with {refused['error']!r}")
        others = {a: r for a, r in registered.items() if a != "Ctrl+Shift+K"}
        check(all(r["ok"] for r in others.values()), f"the other registrations: {others}")
        the_window(s.desktop, s.shell)
        xdotool(s.desktop, "key", "ctrl+shift+l")
        page.expect("ctrl+shift+l beside the refused shortcut", pair("ctrl+shift+l"))
        s.shell.check_alive("the end of the test")


def toggle_refused_scenario(binary):
    with session(index="shortcuts.html") as s:
        s.hold(foreign_key_grab(s.desktop, "m", X_SHIFT | X_MOD4))
        page = started_page(s, binary)
        desktop, shell = s.desktop, s.shell
        window = registered_window(desktop, shell, page, "the page's registrations without the toggle")
        xdotool(desktop, "key", "ctrl+shift+k")
        page.expect("a page shortcut of a shell without its toggle", pair("ctrl+shift+k"))
        said = [line for line in shell.stderr_tail(200).splitlines() if line == TOGGLE_REFUSED_TEXT]
        check(len(said) == 1, f"the refusal was said {len(said)} times:\n{shell.stderr_tail(200)}")

        # The tray is the way back: close the window, then Show in its menu.
        owner = wait_until(lambda: shell.check_alive("the tray") or find_object_owner(desktop, TRAY_MENU), 15,
                           f"an owner of {TRAY_MENU}")
        map_state = lambda: xwininfo(desktop, window)["Map State"]
        send_close_request(desktop, window)
        wait_until(lambda: map_state() == "IsUnMapped", 10, "the window to hide on close", map_state)
        menu_click(desktop, owner, TRAY_MENU, menu_items(desktop, owner, TRAY_MENU)["Show tenquill"])
        wait_until(lambda: map_state() == "IsViewable", 10, "the tray's Show to bring the window back", map_state)
        quit_from_tray(desktop, shell)


def layout_scenario(layout, binary):
    with session(index="shortcuts.html") as s:
        s.desktop.run(["setxkbmap", layout])
        page = started_page(s, binary)
        window = registered_window(s.desktop, s.shell, page, f"registrations under the {layout} layout")
        map_state = lambda: xwininfo(s.desktop, window)["Map State"]

        for expected in ("IsUnMapped", "IsViewable"):
            press_keycodes(s.desktop, [KEYCODE_SHIFT_L, KEYCODE_SUPER_L, KEYCODE_M])
            wait_until(lambda: map_state() == expected, 10,
                       f"the window to be {expected} after Shift+Super at the M position ({layout})",
                       lambda: f"{map_state()}; stderr: {s.shell.stderr_tail()}")

        press_keycodes(s.desktop, [KEYCODE_CONTROL_L, KEYCODE_SHIFT_L, KEYCODE_K])
        page.expect(f"Ctrl+Shift at the K position ({layout})", pair("ctrl+shift+k"))

        if layout == "fr":
            press_keycodes(s.desktop, [KEYCODE_SHIFT_L, KEYCODE_SUPER_L, KEYCODE_SEMICOLON])
            press_keycodes(s.desktop, [KEYCODE_CONTROL_L, KEYCODE_SHIFT_L, KEYCODE_K])
            page.expect("the page shortcut after Shift+Super on the key that prints m", pair("ctrl+shift+k"))
            check(map_state() == "IsViewable", f"the key printing m toggled the window: {map_state()}")
        page.check_nothing_more(f"the {layout} layout")
        s.shell.check_alive("the end of the test")


def move_super_to_mod3(desktop):
    """Gives the Super keys the Mod3 bit instead of Mod4, as a user's xmodmap may."""
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        mapping = [list(codes) for codes in connection.get_modifier_mapping()]
        supers = [code for code in mapping[X.Mod4MapIndex] if code in (KEYCODE_SUPER_L, KEYCODE_SUPER_L + 1)]
        check(supers, f"Super is not on Mod4 here: {mapping}")
        mapping[X.Mod4MapIndex] = [code for code in mapping[X.Mod4MapIndex] if code not in supers]
        mapping[X.Mod3MapIndex] = [code for code in mapping[X.Mod3MapIndex] if code] + supers
        width = max(len(codes) for codes in mapping)
        status = connection.set_modifier_mapping([codes + [0] * (width - len(codes)) for codes in mapping])
        check(status == X.MappingSuccess, f"the server refused the modifier mapping ({status})")
        connection.sync()
    finally:
        connection.close()


def remapped_scenario(binary):
    with session(index="shortcuts.html") as s:
        page = started_page(s, binary)
        window = registered_window(s.desktop, s.shell, page)
        map_state = lambda: xwininfo(s.desktop, window)["Map State"]
        move_super_to_mod3(s.desktop)
        # The shell takes the new mapping in from the event it gets; the page shortcut
        # after it is the barrier that shows it has (X events come in order).
        press_keycodes(s.desktop, [KEYCODE_CONTROL_L, KEYCODE_SHIFT_L, KEYCODE_K])
        page.expect("the page shortcut after the new mapping", pair("ctrl+shift+k"))
        for expected in ("IsUnMapped", "IsViewable"):
            press_keycodes(s.desktop, [KEYCODE_SHIFT_L, KEYCODE_SUPER_L, KEYCODE_M])
            wait_until(lambda: map_state() == expected, 10,
                       f"the window to be {expected} after Shift+Super+M with Super on Mod3",
                       lambda: f"{map_state()}; stderr: {s.shell.stderr_tail()}")
        # The media keys' grabs were made again with the new mapping too.
        xdotool(s.desktop, "key", "XF86AudioPlay")
        page.expect("the play key after the new mapping", pair("XF86AudioPlay"))
        xdotool(s.desktop, "key", "shift+XF86AudioNext")
        page.expect("shift+next after the new mapping", pair("shift+XF86AudioNext"))
        page.check_nothing_more("the remapped scenario")
        s.shell.check_alive("the end of the test")


def media_foreign_scenario(binary):
    with session(index="shortcuts.html") as s:
        page = started_page(s, binary)
        registered_window(s.desktop, s.shell, page)
        # The shell holds Play alone and Shift+Next: those are refused to others...
        check(grab_refused(s.desktop, KEYCODE_PLAY, 0), "another client could grab the registered play key")
        check(grab_refused(s.desktop, KEYCODE_NEXT, X_SHIFT), "another client could grab the registered Shift+Next")
        # ...and every other media key stays free for the user's music player.
        for name, keycode, modifiers in (("Next", KEYCODE_NEXT, 0), ("Previous", KEYCODE_PREVIOUS, 0),
                                         ("Play", KEYCODE_PLAY, X_SHIFT), ("Forward", KEYCODE_FORWARD, 0),
                                         ("Rewind", KEYCODE_REWIND, 0)):
            check(not grab_refused(s.desktop, keycode, modifiers),
                  f"another client could not grab {name} with modifiers {modifiers:#x}")
        xdotool(s.desktop, "key", "XF86AudioPlay")
        page.expect("the registered play key still reaches the page", pair("XF86AudioPlay"))
        s.shell.check_alive("the end of the test")


def reserved_scenario(binary):
    with session([binary], index="shortcut_reserved.html") as s:
        answers = s.server.wait_for_report("answers", 30, process=s.shell)
        check(answers["unregistered"] == {"ok": True}, f"unregistering the toggle answered {answers['unregistered']}")
        check(answers["registered"] == {"ok": False, "error": RESERVED_TEXT},
              f"registering the toggle's combination answered {answers['registered']}")
        check(answers["other"] == {"ok": True}, f"registering Ctrl+Shift+K answered {answers['other']}")
        window = the_window(s.desktop, s.shell)
        map_state = lambda: xwininfo(s.desktop, window)["Map State"]
        for expected in ("IsUnMapped", "IsViewable"):
            xdotool(s.desktop, "key", "shift+super+m")
            wait_until(lambda: map_state() == expected, 10, f"the toggle to leave the window {expected}",
                       lambda: f"{map_state()}; stderr: {s.shell.stderr_tail()}")
        # The page's channel heard nothing of the toggle, only of its own shortcut.
        xdotool(s.desktop, "key", "ctrl+shift+k")
        s.server.wait_for(lambda: len(s.server.reports_of("shortcut")) >= 2, 10, "the page shortcut's press and release",
                          alive=lambda: s.shell.check_alive("the page shortcut"))
        heard = [json.loads(r["text"])["shortcut"] for r in s.server.reports_of("shortcut")]
        check(heard == ["shift+control+KeyK"] * 2, f"the page's channel heard {heard}")
        s.shell.check_alive("the end of the test")


SCENARIOS = {"toggle": toggle_scenario, "page": page_scenario, "refused": refused_scenario,
             "toggle-refused": toggle_refused_scenario, "layout-ru": lambda b: layout_scenario("ru", b),
             "layout-fr": lambda b: layout_scenario("fr", b), "media-foreign": media_foreign_scenario,
             "reserved": reserved_scenario, "remapped": remapped_scenario}


def scenario(args):
    name, binary = args
    SCENARIOS[name](binary)


if __name__ == "__main__":
    main(scenario)
