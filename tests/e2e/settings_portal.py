"""The desktop portal's Settings interface alone, for tests: owns
org.freedesktop.portal.Desktop on the session bus and tells one setting,
org.freedesktop.appearance color-scheme, as the portal does (the value of Read in two
variants, of ReadOne in one).

It speaks JSON lines: commands on standard input, events on standard output.
  {"color-scheme": 1}     sets the value and signals SettingChanged
Events: {"event": "ready"} once the bus name is owned; {"event": "read", "method": ...}
for each read; {"event": "done", "order": ...} after each command.

Usage: settings_portal.py INITIAL_COLOR_SCHEME   (Debian's python3-dbus and python3-gi)
"""

import json
import sys

import dbus
import dbus.service

from testbed.bus_service import emit, serve

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"



class Settings(dbus.service.Object):
    def __init__(self, connection, color_scheme):
        super().__init__(connection, PATH)
        self.color_scheme = color_scheme

    def value(self, namespace, key):
        if namespace != APPEARANCE or key != "color-scheme":
            raise dbus.exceptions.DBusException("Requested setting not found",
                                                name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.color_scheme)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        emit(event="read", method="Read")
        return dbus.UInt32(self.value(namespace, key), variant_level=1)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        emit(event="read", method="ReadOne")
        return self.value(namespace, key)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def command(self, line):
        order = json.loads(line)
        if "color-scheme" in order:
            self.color_scheme = order["color-scheme"]
            self.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(self.color_scheme))
        emit(event="done", order=order)


def main():
    color_scheme = int(sys.argv[1])
    serve(NAME, lambda connection: Settings(connection, color_scheme))


if __name__ == "__main__":
    main()
