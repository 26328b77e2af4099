"""A desktop-portal backend for the GlobalShortcuts interface, for tests: the real
xdg-desktop-portal frontend finds it through a .portal file and forwards the shell's
requests to it. It binds what it is asked to bind, except what the test told it to
refuse, and presses shortcuts when the test says so.

It behaves as one of the desktops users run, chosen by the "mode" order:
  documented  (the default) the documented protocol: CreateSession opens a session
              and binds nothing, BindShortcuts binds the list it is given.
  plasma      as KDE Plasma 5.27: CreateSession binds the shortcuts its options carry
              and lists them, with the trigger in KDE's notation ("Meta+Shift+M"; a key
              by the character it types, "Ctrl+[", or Qt's short name, "Ctrl+Alt+Del";
              the keypad's as "Num+1" after NUM and as the main block's "1" without);
              BindShortcuts ignores its list, would open System Settings' shortcut page
              (reported as a "settings-window" event, which a test counts as a failure)
              and answers with what the session has.
  refusing    every BindShortcuts is answered "cancelled by the user".
  dialog      as GNOME 48: BindShortcuts shows a dialog of its own (a "dialog" event)
              and answers, as documented, "delay" seconds later.
Whatever the mode, {"no_key": [ids]} binds those ids with no key: their trigger
description is empty, as KDE answers an assignment the user cleared.

It speaks JSON lines: commands on standard input, events on standard output.
  {"mode": "plasma", "delay": 1.5}  behave as that desktop from now on
  {"refuse": ["LOGO+SHIFT+m"]}      refuse shortcuts of these preferred triggers from now on
  {"cancel": true}                  answer the next bind with "cancelled by the user"
  {"trigger": {"LOGO+SHIFT+m": "CTRL+ALT+t"}}  bind these as other triggers (the user's choice)
  {"no_key": ["<id>"]}              bind these ids with an empty trigger
  {"rebind": {"<id>": "CTRL+ALT+t"}}  the user binds that shortcut to other keys (or to
                                    none: "") in the desktop's settings: every session
                                    holding it says so with ShortcutsChanged, listing all
                                    its shortcuts (as KDE Plasma does), and later
                                    sessions keep the choice
  {"press": "<id>"}                 Activated, then Deactivated, for the shortcut of that id
  {"activate": "<id>"} / {"deactivate": "<id>"}
Events: {"event": "ready"} once the bus name is owned; {"event": "session", "handle": ...,
"app_id": ..., "shortcuts": {id: {"description", "preferred_trigger"}}, "bound": [ids]};
{"event": "bind", "shortcuts": {id: preferred trigger}, "bound": [ids]};
{"event": "settings-window", "url": ...}; {"event": "dialog"};
{"event": "closed", "handle": ...}; {"event": "changed", "handle": ..., "shortcuts": {id: trigger}};
{"event": "error", "message": ...}.

Usage: portal_backend.py BUS_NAME   (Debian's python3-dbus and python3-gi)
"""

import json
import sys

import dbus
import dbus.service
from gi.repository import GLib

from testbed.bus_service import emit, serve

IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
PATH = "/org/freedesktop/portal/desktop"
# How KDE writes keys for users: the character a key types, or Qt's short name.
KDE_KEY_NAMES = {"bracketleft": "[", "bracketright": "]", "comma": ",", "period": ".", "slash": "/",
                 "backslash": "\\", "semicolon": ";", "apostrophe": "'", "grave": "`", "minus": "-", "equal": "=",
                 "Delete": "Del", "Insert": "Ins", "Escape": "Esc", "Prior": "PgUp", "Next": "PgDown",
                 "space": "Space", "BackSpace": "Backspace"}
# The keypad's keys as KDE binds them: after NUM (Qt's keypad modifier) they are the
# keypad's, without it the main block's keys of the same character.
KDE_KEYPAD = {**{f"KP_{d}": str(d) for d in range(10)}, "KP_Decimal": ".", "KP_Add": "+", "KP_Subtract": "-",
              "KP_Multiply": "*", "KP_Divide": "/", "KP_Enter": "Enter"}



class Session(dbus.service.Object):
    def __init__(self, backend, handle):
        super().__init__(backend.bus, handle)
        self.backend = backend
        self.handle = handle
        self.shortcuts = {}  # id -> trigger, for the shortcuts bound to a key
        self.bound = {}  # id -> {description, trigger}, the key possibly empty

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.backend.sessions.pop(self.handle, None)
        self.remove_from_connection()
        emit(event="closed", handle=self.handle)

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Backend(dbus.service.Object):
    def __init__(self, connection):
        super().__init__(connection, PATH)
        self.bus = connection
        self.sessions = {}
        self.refused = set()
        self.cancel_next = False
        self.triggers = {}  # preferred trigger -> the trigger the "user" chose
        self.mode = "documented"
        self.delay = 1.0  # seconds a dialog takes
        self.no_key = set()
        self.rebound = {}  # id -> the trigger the "user" chose for it in the desktop's settings

    def chosen(self, sid, trigger):
        """The trigger description the desktop answers for a shortcut it binds."""
        if sid in self.no_key:
            return ""
        chosen = self.rebound.get(sid, self.triggers.get(trigger, trigger))
        if self.mode == "plasma" and chosen:  # KDE writes "Meta+Shift+M" for LOGO+SHIFT+m
            words = {"LOGO": "Meta", "CTRL": "Ctrl", "ALT": "Alt", "SHIFT": "Shift", "NUM": "Num"}
            parts = chosen.split("+")
            key = KDE_KEYPAD.get(parts[-1]) or KDE_KEY_NAMES.get(
                parts[-1], parts[-1].upper() if len(parts[-1]) == 1 else parts[-1])
            chosen = "+".join([words.get(p, p) for p in parts[:-1]] + [key])
        return chosen

    def listing(self, session):
        return dbus.Array([dbus.Struct((sid, dbus.Dictionary(
            {"description": props["description"], "trigger_description": props["trigger"]}, signature="sv")))
            for sid, props in session.bound.items()], signature="(sa{sv})")

    def bind_into(self, session, shortcuts):
        """Binds the (id, properties) pairs into the session, replacing what it had."""
        session.shortcuts = {}
        session.bound = {}
        for sid, props in shortcuts:
            trigger = str(props.get("preferred_trigger", ""))
            if trigger in self.refused:
                continue
            chosen = self.chosen(str(sid), trigger)
            session.bound[str(sid)] = {"description": str(props.get("description", sid)), "trigger": chosen,
                                       "preferred": trigger}
            if chosen:
                session.shortcuts[str(sid)] = chosen

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        session = Session(self, str(session_handle))
        self.sessions[str(session_handle)] = session
        wanted = options.get("shortcuts", [])
        results = {"session_handle": dbus.ObjectPath(session_handle)}
        if self.mode == "plasma":
            self.bind_into(session, wanted)
            results["shortcuts"] = self.listing(session)
        emit(event="session", handle=str(session_handle), app_id=str(app_id),
             shortcuts={str(sid): {k: str(v) for k, v in props.items()} for sid, props in wanted},
             bound=sorted(session.bound))
        return dbus.UInt32(0), dbus.Dictionary(results, signature="sv")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options, reply, error):
        session = self.sessions.get(str(session_handle))
        asked = {str(sid): str(props.get("preferred_trigger", "")) for sid, props in shortcuts}
        if self.mode == "plasma":
            component = str(session_handle).rsplit("/", 1)[-1]
            emit(event="settings-window", url=f"systemsettings://kcm_keys/{component}")
            listed = self.listing(session) if session is not None else dbus.Array([], signature="(sa{sv})")
            emit(event="bind", shortcuts=asked, bound=[str(s[0]) for s in listed], response=0)
            return reply(dbus.UInt32(0), dbus.Dictionary({"shortcuts": listed}, signature="sv"))
        if self.cancel_next or self.mode == "refusing":
            self.cancel_next = False
            emit(event="bind", shortcuts=asked, bound=[], response=1)
            return reply(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))

        def answer():
            if session is not None:
                self.bind_into(session, shortcuts)
            listed = self.listing(session) if session is not None else dbus.Array([], signature="(sa{sv})")
            emit(event="bind", shortcuts=asked, bound=[str(s[0]) for s in listed], response=0)
            reply(dbus.UInt32(0), dbus.Dictionary({"shortcuts": listed}, signature="sv"))
            return False

        if self.mode == "dialog":
            emit(event="dialog")
            GLib.timeout_add(int(self.delay * 1000), answer)
        else:
            answer()

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        session = self.sessions.get(str(session_handle))
        listed = [dbus.Struct((sid, dbus.Dictionary({"trigger_description": trigger}, signature="sv")))
                  for sid, trigger in (session.shortcuts.items() if session else [])]
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": dbus.Array(listed, signature="(sa{sv})")},
                                               signature="sv")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    def rebind(self, choices):
        """The user's new keys for shortcuts: each session holding one of them tells its
        whole list again."""
        self.rebound.update(choices)
        self.no_key.difference_update(choices)
        for handle, session in list(self.sessions.items()):
            if not any(sid in session.bound for sid in choices):
                continue
            for sid in choices:
                if sid in session.bound:
                    props = session.bound[sid]
                    props["trigger"] = self.chosen(sid, props["preferred"])
                    session.shortcuts.pop(sid, None)
                    if props["trigger"]:
                        session.shortcuts[sid] = props["trigger"]
            self.ShortcutsChanged(dbus.ObjectPath(handle), self.listing(session))
            emit(event="changed", handle=handle,
                 shortcuts={sid: props["trigger"] for sid, props in session.bound.items()})

    def signal_all(self, shortcut_id, pressed):
        stamp = dbus.UInt64(GLib.get_monotonic_time() // 1000)
        sent = False
        for handle, session in list(self.sessions.items()):
            if shortcut_id in session.shortcuts:
                signal = self.Activated if pressed else self.Deactivated
                signal(dbus.ObjectPath(handle), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
                sent = True
        if not sent:
            emit(event="error", message=f"no session has bound {shortcut_id}")

    def command(self, line):
        try:
            order = json.loads(line)
        except ValueError:
            emit(event="error", message=f"unreadable command {line!r}")
            return
        if "mode" in order:
            self.mode = order["mode"]
            self.delay = float(order.get("delay", self.delay))
        self.no_key.update(order.get("no_key", []))
        if "refuse" in order:
            self.refused.update(order["refuse"])
        if order.get("cancel"):
            self.cancel_next = True
        self.triggers.update(order.get("trigger", {}))
        if "rebind" in order:
            self.rebind(order["rebind"])
        if "press" in order:
            self.signal_all(order["press"], True)
            self.signal_all(order["press"], False)
        if "activate" in order:
            self.signal_all(order["activate"], True)
        if "deactivate" in order:
            self.signal_all(order["deactivate"], False)
        emit(event="done", order=order)


def main():
    serve(sys.argv[1], Backend)


if __name__ == "__main__":
    main()
