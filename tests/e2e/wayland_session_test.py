"""The tenquill binary in a Wayland session without X11: a headless Wayland compositor
(weston) and WAYLAND_DISPLAY, no DISPLAY. Global shortcuts need X11 key grabs, so the
toggle shortcut cannot be registered, and start-up ends with a non-zero status and a
report that says why, instead of a shell whose shortcut silently does nothing.

Usage: wayland_session_test.py TENQUILL_BINARY WESTON
"""

import os
import shutil
import socket
import subprocess
import tempfile

from harness import PageServer, ShellProcess, TestFailure, check, main, stop_process, wait_until

SOCKET_NAME = "wayland-tenquill-test"
EXPECTED = ("Failed to setup app: error encountered during setup hook: Unable to register hotkey: "
            "global shortcuts need an X11 session (WAYLAND_DISPLAY is set, no DISPLAY)")


class WaylandSession:
    """A headless compositor on a private runtime folder; `env` is the environment of
    programs in that session."""

    def __init__(self, weston):
        self.weston = weston
        self.tmp = tempfile.mkdtemp(prefix="tenquill-wayland-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update({"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": SOCKET_NAME, "TMPDIR": self.tmp,
                         "HOME": os.path.join(self.tmp, "home"), "NO_AT_BRIDGE": "1", "TENQUILL_LOG": "debug"})
        os.makedirs(self.env["HOME"])
        self._log = open(os.path.join(self.tmp, "weston.log"), "w+")

    def __enter__(self):
        self.compositor = subprocess.Popen(
            [self.weston, "--backend=headless-backend.so", f"--socket={SOCKET_NAME}", "--idle-time=0"],
            env=self.env, stdout=self._log, stderr=subprocess.STDOUT)
        path = os.path.join(self.runtime, SOCKET_NAME)

        def accepting():
            if self.compositor.poll() is not None:
                raise TestFailure(f"weston ended with status {self.compositor.returncode}:\n{self.log_tail()}")
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                    probe.connect(path)
                return True
            except OSError:
                return False

        wait_until(accepting, 20, "the compositor to accept connections", self.log_tail)
        return self

    def log_tail(self):
        self._log.flush()
        with open(self._log.name) as f:
            return "".join(f.readlines()[-10:]).strip()

    def __exit__(self, *exc):
        stop_process(self.compositor)
        self._log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False


def scenario(args):
    binary, weston = args
    with WaylandSession(weston) as session, PageServer():
        shell = ShellProcess(session, [binary], name="tenquill")
        try:
            status = shell.wait_exit(30)
            report = shell.stderr_tail()
            check(status != 0, f"tenquill {shell.describe_exit(status)} in a session without X11")
            check(EXPECTED in report.splitlines(), f"start-up reported:\n{report}")
        finally:
            shell.stop()


if __name__ == "__main__":
    main(scenario)
