"""A desktop notification server for tests: owns org.freedesktop.Notifications on the
session bus and answers Notify, CloseNotification, GetCapabilities and
GetServerInformation as a notification area does, showing nothing. Numbers start at 1;
a Notify that replaces a number it handed out keeps that number. CloseNotification is
answered with NotificationClosed (reason 3), as the protocol asks.

It speaks JSON lines: commands on standard input, events on standard output.
  {"click": ID}                       ActivationToken then ActionInvoked(ID, "default"),
                                      as a server does for a click on the notification
  {"click": ID, "action": "other"}    ActionInvoked with that action, no token
  {"close": ID, "reason": 2}          NotificationClosed(ID, reason), as the user closing it
Events: {"event": "ready"} once the bus name is owned; {"event": "call", "method": ...,
...the arguments} for each call; {"event": "done", "order": ...} after each command.
Notify's image-data hint is reported as its width, height and the number of bytes.

Usage: notification_server.py   (Debian's python3-dbus and python3-gi)
"""

import json

import dbus
import dbus.service
from gi.repository import GLib

from testbed.bus_service import emit, serve

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"
ACTIVATION_TOKEN = "test-activation-token"



def plain(value):
    """A D-Bus value as JSON can carry it; an image as its size."""
    if isinstance(value, dbus.Struct) and len(value) == 7:  # image-data: (iiibiiay)
        return {"width": int(value[0]), "height": int(value[1]), "rowstride": int(value[2]),
                "alpha": bool(value[3]), "bytes": len(value[6])}
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, dict):
        return {str(key): plain(item) for key, item in value.items()}
    return repr(value)


class Notifications(dbus.service.Object):
    def __init__(self, connection):
        super().__init__(connection, PATH)
        self.last_id = 0
        self.shown = set()

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        if replaces_id != 0 and replaces_id in self.shown:
            number = int(replaces_id)
        else:
            self.last_id += 1
            number = self.last_id
        self.shown.add(number)
        emit(event="call", method="Notify", id=number, app_name=str(app_name), replaces_id=int(replaces_id),
             app_icon=str(app_icon), summary=str(summary), body=str(body), actions=plain(actions),
             hints=plain(hints), expire_timeout=int(expire_timeout))
        return dbus.UInt32(number)

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, number):
        emit(event="call", method="CloseNotification", id=int(number))
        if number in self.shown:
            self.shown.discard(number)
            GLib.idle_add(self.closed_by_call, number)

    def closed_by_call(self, number):
        self.NotificationClosed(dbus.UInt32(number), dbus.UInt32(3))
        return False

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        emit(event="call", method="GetCapabilities")
        return ["actions", "body", "icon-static"]

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        emit(event="call", method="GetServerInformation")
        return ("test notification server", "tenquill tests", "1.0", "1.2")

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, number, action):
        pass

    @dbus.service.signal(INTERFACE, signature="us")
    def ActivationToken(self, number, token):
        pass

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, number, reason):
        pass

    def command(self, line):
        order = json.loads(line)
        if "click" in order:
            number = dbus.UInt32(order["click"])
            action = order.get("action", "default")
            if action == "default":
                self.ActivationToken(number, ACTIVATION_TOKEN)
            self.ActionInvoked(number, action)
        if "close" in order:
            number = dbus.UInt32(order["close"])
            self.shown.discard(int(number))
            self.NotificationClosed(number, dbus.UInt32(order.get("reason", 2)))
        emit(event="done", order=order)


def main():
    serve(NAME, Notifications)


if __name__ == "__main__":
    main()
