"""The hosted page's web permissions in real WebKit, as the page's developers meet them:

- notify: with a test notification server on the session bus (notification_server.py),
  the page may notify without a prompt; each `new Notification` arrives with the
  application's name and icon, the title, the body, and the number of the one of its
  tag it replaces; the window hidden, a click on the notification shows and focuses it
  again and reaches the page's `click` handler; the page's close() reaches the server,
  and the server closing one fires the page's `close` event.
- origins: a frame of another origin (localhost in place of 127.0.0.1) cannot notify
  or read the clipboard after a click in it, and no dialog opens;
  navigator.permissions.query answers the truth in the page and in the frame.
- no-service: with nobody serving notifications on the bus the permission is still
  granted, the shell keeps running, and stderr says so once.
- clipboard: after a click, the page reads the text another application put on the
  clipboard, and what it writes after a second click is what others paste.

A camera or microphone request cannot be driven here: under Xvfb the engine finds no
capture device and rejects getUserMedia before it asks the shell (the dialog is driven
through the headless backend instead).

Usage: web_permissions_test.py SCENARIO TENQUILL_BINARY   (SCENARIO: notify, origins,
no-service, clipboard)
"""

import os
import sys

from harness import (ClipboardOwner, ShellProcess, check, check_ended_cleanly, clipboard_text, has_input_focus, main,
                     send_close_request, session, viewable_windows, wait_until, xwininfo)

NOTIFICATION_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_server.py")
TITLE = "tenquill"  # the product name: the title of the window, of the dialog, and the notifications' application
OTHER_ORIGIN = "http://localhost:47615"
COPIED = "copied elsewhere \u00e9"  # what another application put on the clipboard


def main_window(s):
    windows = wait_until(lambda: viewable_windows(s.desktop, TITLE), 15, f"a viewable window named {TITLE}")
    check(len(windows) == 1, f"{len(windows)} viewable windows named {TITLE}")
    return windows[0]


def map_state(s, window):
    return xwininfo(s.desktop, window)["Map State"]


def note_events(s, name=None):
    return [(r["name"], r["type"]) for r in s.server.reports_of("note-event") if name in (None, r["name"])]


def click_at(s, window, point):
    s.desktop.run(["xdotool", "mousemove", "--window", str(window), "--sync", str(point["x"]), str(point["y"]),
                   "click", "1"])


# ---- notify ----

def notify_scenario(binary):
    with session(index="permissions/notify.html", serve=True) as s:
        server = s.hold(ShellProcess(s.desktop, [sys.executable, NOTIFICATION_SERVER], name="notification server"))
        server.wait_for_event("ready", 10)
        s.start([binary])

        def notified(title, after=0):
            return server.wait_for_event("call", 15, where=lambda e: e["method"] == "Notify" and e["summary"] == title,
                                         after=after)

        permission = s.server.wait_for_report("permission", 30, process=s.shell)
        check(permission["permission"] == "granted" and permission["requested"] == {"resolved": "granted"} and
              permission["queried"] == {"notifications": "granted"},
              f"the hosted page may notify without a prompt: {permission}")
        window = main_window(s)

        s.server.cue("first")
        first = notified("First title")
        check(first["app_name"] == TITLE and first["body"] == "the first body" and first["replaces_id"] == 0,
              f"the first notification: {first}")
        check("default" in first["actions"][::2], f"the notification offers no click (default action): {first}")
        image = first["hints"].get("image-data")
        check(image is not None and 0 < image["width"] <= 128 and image["height"] > 0 and
              image["bytes"] >= image["rowstride"] * (image["height"] - 1) + image["width"] * 4,
              f"the notification's icon (image-data hint): {first['hints']}")

        # Hidden, as the close button leaves it; a notification still comes, and takes the
        # place of the one of its tag.
        send_close_request(s.desktop, window)
        wait_until(lambda: map_state(s, window) == "IsUnMapped", 10, "the window to hide after the close request",
                   lambda: map_state(s, window))
        check(not has_input_focus(s.desktop, window), "the hidden window kept the input focus")
        s.server.cue("second")
        second = notified("Second title")
        check(second["replaces_id"] == first["id"] and second["id"] == first["id"] and
              second["body"] == "the second body", f"the second notification of the tag: {second}")

        clicked_at = len(server.events)
        server.send('{"click": %d}' % second["id"])
        server.wait_for_event("done", 10, after=clicked_at)
        wait_until(lambda: map_state(s, window) == "IsViewable", 10, "the window to come back with the click",
                   lambda: f"{map_state(s, window)}; {s.shell.stderr_tail()}")
        s.server.wait_for_report("note-event", 10, where=lambda r: r["name"] == "second" and r["type"] == "click",
                                 process=s.shell)
        wait_until(lambda: has_input_focus(s.desktop, window), 10, "the window to have the input focus")
        check(("first", "click") not in note_events(s), f"the replaced notification was clicked: {note_events(s)}")

        # The page closes one itself.
        s.server.cue("third")
        third = notified("Third title")
        check(third["replaces_id"] == 0 and third["id"] != second["id"], f"the third notification: {third}")
        s.server.cue("close-third")
        server.wait_for_event("call", 10, where=lambda e: e["method"] == "CloseNotification" and e["id"] == third["id"])

        # The desktop closes one (the user dismissed it): the page hears of it.
        s.server.cue("fourth")
        fourth = notified("Fourth title")
        closed_at = len(server.events)
        server.send('{"close": %d, "reason": 2}' % fourth["id"])
        server.wait_for_event("done", 10, after=closed_at)
        s.server.wait_for_report("note-event", 10, where=lambda r: r["name"] == "fourth" and r["type"] == "close",
                                 process=s.shell)
        check(not any(e.get("method") == "CloseNotification" and e["id"] == fourth["id"] for e in server.events),
              "the shell closed a notification the desktop had closed")
        check_ended_cleanly(s.server, s.shell)


# ---- origins ----

def origins_scenario(binary):
    with session([binary], index="permissions/origins.html") as s:
        s.hold(ClipboardOwner(s.desktop, COPIED))
        top = s.server.wait_for_report("permissions", 30, where=lambda r: r["where"] == "top", process=s.shell)
        frame = s.server.wait_for_report("permissions", 30, where=lambda r: r["where"] == "frame", process=s.shell)
        check(frame["origin"] == OTHER_ORIGIN, f"the frame is of {frame['origin']}")
        check(top["permission"] == "granted" and top["requested"] == {"resolved": "granted"},
              f"the hosted page's notification permission: {top}")
        check(frame["permission"] != "granted" and frame["requested"] != {"resolved": "granted"},
              f"the frame of another origin may notify: {frame}")
        # What a request would get: the hosted page notifies, and the dialog would ask for
        # its camera; the other origin gets nothing, and nobody gets a location.
        expected = {"top": {"notifications": "granted", "camera": "prompt", "geolocation": "denied"},
                    "frame": {"notifications": "denied", "camera": "denied", "geolocation": "denied"}}
        for facts in (top, frame):
            check(facts["queried"] == expected[facts["where"]],
                  f"navigator.permissions.query in the {facts['where']} document: {facts['queried']}, "
                  f"not {expected[facts['where']]}")

        window = main_window(s)
        click_at(s, window, top["frame"])
        asked = s.server.wait_for_report("frame-asked", 15, process=s.shell)
        check(asked["requested"] != {"resolved": "granted"} and asked["permission"] != "granted",
              f"after a click the frame of another origin may notify: {asked}")
        check(asked["clipboard"] == {"rejected": "NotAllowedError"},
              f"after a click in it the frame of another origin read the clipboard: {asked['clipboard']}")
        check(viewable_windows(s.desktop, TITLE) == [window], "a dialog opened for the frame's requests")
        check_ended_cleanly(s.server, s.shell)


# ---- clipboard ----

def clipboard_scenario(binary):
    with session([binary], index="permissions/clipboard.html") as s:
        ready = s.server.wait_for_report("ready", 30, process=s.shell)
        window = main_window(s)
        with ClipboardOwner(s.desktop, COPIED):
            click_at(s, window, ready["read"])
            read = s.server.wait_for_report("read", 15, process=s.shell)
        check(read == {"kind": "read", "resolved": COPIED}, f"the page read the clipboard as {read}")

        click_at(s, window, ready["write"])
        wrote = s.server.wait_for_report("wrote", 15, process=s.shell)
        check(wrote.get("resolved", "missing") is None, f"the page could not write the clipboard: {wrote}")
        pasted = wait_until(lambda: clipboard_text(s.desktop), 10, "a text on the clipboard")
        check(pasted == wrote["text"], f"another application pastes {pasted!r}, the page wrote {wrote['text']!r}")
        check(viewable_windows(s.desktop, TITLE) == [window], "a dialog opened for the clipboard")
        check_ended_cleanly(s.server, s.shell)


# ---- no-service ----

def no_service_scenario(binary):
    with session([binary], index="permissions/no_service.html") as s:
        activatable = s.desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListActivatableNames"])
        check("'org.freedesktop.Notifications'" not in activatable,
              "this machine's session bus starts a notification server, so the test cannot run without one")
        permission = s.server.wait_for_report("permission", 30, process=s.shell)
        check(permission["permission"] == "granted" and permission["requested"] == {"resolved": "granted"},
              f"without a notification server the permission reads {permission}")
        s.server.wait_for_report("shown", 10, process=s.shell)
        # Undelivered, each ends in the page.
        wait_until(lambda: {("first", "close"), ("second", "close")} <= set(note_events(s)), 30,
                   "the page to hear that its notifications ended", lambda: note_events(s))
        lines = [line for line in s.shell.stderr_tail(500).splitlines() if "notifications are not shown" in line]
        check(len(lines) == 1, f"stderr should say once that notifications are not shown, it says: {lines}")
        check_ended_cleanly(s.server, s.shell)


SCENARIOS = {"notify": notify_scenario, "origins": origins_scenario, "no-service": no_service_scenario,
             "clipboard": clipboard_scenario}


def scenario(args):
    name, binary = args
    SCENARIOS[name](binary)


if __name__ == "__main__":
    main(scenario)
