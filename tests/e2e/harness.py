"""The e2e harness: a private X server (Xvfb) or Wayland compositor and session bus,
the loopback page server on port 47615 that also collects what the pages report, the
shell process under test, and the X11 and D-Bus helpers the scenarios drive it with.
A scenario usually runs in one `session(...)`, which starts the desktop, the page
server and the shell and stops them again; the parts live in the `testbed` package,
and this module gathers their names.

Every wait has an explicit deadline and fails with a message that says what was
awaited and what was seen instead. Standard library plus python3-xlib only.
"""

from testbed.bus import bus_names, dbus_all_properties, dbus_property, find_object_owner, menu_click, menu_items, quit_from_tray
from testbed.checks import (ProgramLog, TestFailure, check, check_ended_cleanly, keep_program_logs, main,
                            print_program_logs, wait_until)
from testbed.desktops import (WAYLAND_SOCKET, Desktop, WaylandDesktop, cpu_model, install_recording_tool, read_line,
                              run_in, start_session_bus)
from testbed.pages import PAGE_ORIGIN, PAGE_PORT, PAGES, PageServer
from testbed.portal import PORTAL_BACKEND, PORTAL_BACKEND_NAME, PORTAL_DESKTOP, TestPortal
from testbed.processes import ShellProcess, descendants, stop_process
from testbed.session import Session, session
from testbed.x11 import (ClipboardOwner, FileDrag, clipboard_text, foreign_key_grab, grab_refused, has_input_focus,
                         popup_windows, press_keycodes, send_close_request, viewable_windows, window_origin, xwininfo)

__all__ = [
    "PAGE_ORIGIN", "PAGE_PORT", "PAGES", "PORTAL_BACKEND", "PORTAL_BACKEND_NAME", "PORTAL_DESKTOP", "WAYLAND_SOCKET",
    "ClipboardOwner", "Desktop", "FileDrag", "PageServer", "ProgramLog", "Session", "ShellProcess", "TestFailure",
    "TestPortal", "WaylandDesktop", "bus_names", "check", "check_ended_cleanly", "clipboard_text", "cpu_model",
    "dbus_all_properties", "dbus_property", "find_object_owner", "foreign_key_grab", "grab_refused", "has_input_focus",
    "install_recording_tool", "keep_program_logs", "main", "menu_click", "menu_items", "popup_windows",
    "press_keycodes", "print_program_logs", "quit_from_tray", "read_line", "run_in", "send_close_request", "session",
    "start_session_bus", "stop_process", "viewable_windows", "wait_until", "window_origin", "xwininfo",
]
