"""A desktop-portal backend for the GlobalShortcuts interface, for tests: the real
xdg-desktop-portal frontend finds it through a .portal file and forwards the shell's
requests to it. It binds what it is asked to bind, except what the test told it to
refuse, and presses shortcuts when the test says so.

It speaks JSON lines: commands on standard input, events on standard output.
  {"refuse": ["LOGO+SHIFT+m"]}      refuse shortcuts of these preferred triggers from now on
  {"cancel": true}                  answer the next bind with "cancelled by the user"
  {"trigger": {"LOGO+SHIFT+m": "CTRL+ALT+t"}}  bind these as other triggers (the user's choice)
  {"press": "<id>"}                 Activated, then Deactivated, for the shortcut of that id
  {"activate": "<id>"} / {"deactivate": "<id>"}
Events: {"event": "ready"} once the bus name is owned; {"event": "session", "handle": ...};
{"event": "bind", "shortcuts": {id: preferred trigger}, "bound": [ids]};
{"event": "closed", "handle": ...}; {"event": "error", "message": ...}.

Usage: portal_backend.py BUS_NAME   (Debian's python3-dbus and python3-gi)
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
PATH = "/org/freedesktop/portal/desktop"


def emit(**event):
    print(json.dumps(event), flush=True)


class Session(dbus.service.Object):
    def __init__(self, backend, handle):
        super().__init__(backend.bus, handle)
        self.backend = backend
        self.handle = handle
        self.shortcuts = {}  # id -> {description, trigger_description}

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

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.sessions[str(session_handle)] = Session(self, str(session_handle))
        emit(event="session", handle=str(session_handle), app_id=str(app_id))
        return dbus.UInt32(0), dbus.Dictionary({"session_handle": dbus.ObjectPath(session_handle)}, signature="sv")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        session = self.sessions.get(str(session_handle))
        asked = {str(sid): str(props.get("preferred_trigger", "")) for sid, props in shortcuts}
        if self.cancel_next:
            self.cancel_next = False
            emit(event="bind", shortcuts=asked, bound=[], response=1)
            return dbus.UInt32(1), dbus.Dictionary({}, signature="sv")
        bound = []
        if session is not None:
            session.shortcuts = {}  # each bind replaces what the session had
        for sid, props in shortcuts:
            trigger = str(props.get("preferred_trigger", ""))
            if trigger in self.refused:
                continue
            chosen = self.triggers.get(trigger, trigger)
            description = str(props.get("description", sid))
            bound.append(dbus.Struct((sid, dbus.Dictionary(
                {"description": description, "trigger_description": chosen}, signature="sv"))))
            if session is not None:
                session.shortcuts[str(sid)] = chosen
        emit(event="bind", shortcuts=asked, bound=[str(s[0]) for s in bound], response=0)
        results = {"shortcuts": dbus.Array(bound, signature="(sa{sv})")}
        return dbus.UInt32(0), dbus.Dictionary(results, signature="sv")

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
        if "refuse" in order:
            self.refused.update(order["refuse"])
        if order.get("cancel"):
            self.cancel_next = True
        self.triggers.update(order.get("trigger", {}))
        if "press" in order:
            self.signal_all(order["press"], True)
            self.signal_all(order["press"], False)
        if "activate" in order:
            self.signal_all(order["activate"], True)
        if "deactivate" in order:
            self.signal_all(order["deactivate"], False)
        emit(event="done", order=order)


def main():
    bus_name = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    connection = dbus.SessionBus()
    backend = Backend(connection)
    owned = dbus.service.BusName(bus_name, connection, do_not_queue=True)
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        backend.command(line)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    emit(event="ready", name=bus_name, owned=owned.get_name())
    loop.run()


if __name__ == "__main__":
    main()
