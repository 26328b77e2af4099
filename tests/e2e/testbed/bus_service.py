"""What the tests' stand-ins for desktop services on the session bus share: JSON-line
events on standard output, and a main loop that owns the service's bus name and hands
each line of standard input to the service's `command`, ending with the input.
(Debian's python3-dbus and python3-gi.)"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib


def emit(**event):
    print(json.dumps(event), flush=True)


def serve(bus_name, make_service):
    """Makes the service (`make_service(connection)`), owns `bus_name` and runs until
    standard input ends; {"event": "ready"} once the name is owned."""
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    connection = dbus.SessionBus()
    service = make_service(connection)
    owned = dbus.service.BusName(bus_name, connection, do_not_queue=True)
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        service.command(line)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    emit(event="ready", name=bus_name, owned=owned.get_name())
    loop.run()
