"""The desktop portal on a desktop's bus, with the test backend for global shortcuts."""

import json
import os
import subprocess
import sys
import tempfile

from testbed.checks import ProgramLog, TestFailure, wait_until
from testbed.processes import ShellProcess, stop_process

PORTAL_BACKEND = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "portal_backend.py")
PORTAL_BACKEND_NAME = "org.freedesktop.impl.portal.desktop.tenquilltest"
PORTAL_DESKTOP = "tenquilltest"


class TestPortal:
    """The real desktop-portal frontend (`frontend`, the xdg-desktop-portal program) on
    the desktop's bus. With `shortcuts`, its only
    backend is portal_backend.py, which implements GlobalShortcuts and which `order`
    drives (refuse, press, ...); without, the frontend finds no backend at all and so
    offers no GlobalShortcuts interface, as on a desktop that lacks one."""

    def __init__(self, desktop, frontend, shortcuts=True):
        self.desktop = desktop
        self.frontend_program = frontend
        self.shortcuts = shortcuts
        self.backend = None
        self.frontend = None
        self._log = None
        self.orders = 0

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__()  # the backend or the frontend may run already
            raise
        return self

    def _start(self):
        portals = tempfile.mkdtemp(dir=self.desktop.tmp, prefix="portals-")
        env = dict(self.desktop.env, XDG_DESKTOP_PORTAL_DIR=portals, XDG_CURRENT_DESKTOP=PORTAL_DESKTOP)
        if self.shortcuts:
            with open(os.path.join(portals, f"{PORTAL_DESKTOP}.portal"), "w") as f:
                f.write(f"[portal]\nDBusName={PORTAL_BACKEND_NAME}\n"
                        f"Interfaces=org.freedesktop.impl.portal.GlobalShortcuts\nUseIn={PORTAL_DESKTOP}\n")
            # The frontend looks for its backends when it starts: the backend owns its name first.
            self.backend = ShellProcess(self.desktop, [sys.executable, PORTAL_BACKEND, PORTAL_BACKEND_NAME],
                                        name="portal-backend")
            self.backend.wait_for_event("ready", 10)
        self._log = open(os.path.join(self.desktop.tmp, "portal-frontend.log"), "w+")
        ProgramLog("the output of the portal frontend", self._log.name)
        self.frontend = subprocess.Popen([self.frontend_program, "-r"], env=env, stdout=self._log,
                                         stderr=subprocess.STDOUT)

        def owned():
            if self.frontend.poll() is not None:
                raise TestFailure(f"the portal frontend ended with status {self.frontend.returncode}")
            out = self.desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                    "org.freedesktop.portal.Desktop"])
            return "true" in out

        wait_until(owned, 20, "the portal frontend to own org.freedesktop.portal.Desktop")

    def order(self, **order):
        """Sends the backend one order and waits until it has carried it out."""
        self.backend.send(json.dumps(order))
        self.orders += 1
        done = self.orders
        self.backend.wait_for_event("done", 10, where=lambda e: sum(
            1 for seen in self.backend.events if seen.get("event") == "done") >= done)

    def binds(self):
        return [e for e in self.backend.events if e.get("event") == "bind"]

    def wait_for_bind(self, where, timeout=20, process=None):
        """The first bind the backend answered that matches `where`."""
        def found():
            if process is not None:
                process.check_alive("a bind at the portal")
            return next((b for b in self.binds() if where(b)), None)
        return wait_until(found, timeout, "a matching bind at the portal",
                          lambda: f"binds: {self.binds()}")

    def __exit__(self, *exc):
        if self.frontend is not None:
            stop_process(self.frontend)
        if self._log is not None:
            self._log.close()
        if self.backend is not None:
            self.backend.stop()
        return False
