"""The desktops a scenario runs on: Xvfb and a private session bus, or weston's
headless compositor and a private session bus, each with a temporary HOME and
runtime folder; and a recording stand-in for a program the shell starts.
"""

import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from testbed.checks import ProgramLog, TestFailure, check, keep_program_logs, wait_until
from testbed.processes import stop_process


# ---- the desktop: Xvfb and a session bus ----

class Desktop:
    """Xvfb on a free display and a private session bus. `env` is the environment
    for programs on this desktop."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        self.tmp = tempfile.mkdtemp(prefix="tenquill-e2e-")
        self._processes = []
        self.env = None

    def __enter__(self):
        # Xvfb and the bus are stopped again when either fails to start.
        try:
            read_fd, write_fd = os.pipe()
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            self._processes.append(xvfb)
            display = read_line(read_fd, 10, "Xvfb to report its display number")
            self.display = f":{display}"

            address = start_session_bus(self._processes)

            env = dict(os.environ)
            env.update({
                "DISPLAY": self.display,
                "DBUS_SESSION_BUS_ADDRESS": address,
                "TMPDIR": self.tmp,
                "HOME": os.path.join(self.tmp, "home"),
                "XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime"),
                "NO_AT_BRIDGE": "1",  # no accessibility bus to start for each program
                "TENQUILL_LOG": "debug",  # its lines end up in failure messages
            })
            env.pop("WAYLAND_DISPLAY", None)
            # The user's own base folders would reach past the temporary HOME.
            for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
                env.pop(name, None)
            os.makedirs(env["HOME"], exist_ok=True)
            os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
            self.env = env
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            stop_process(process)
        keep_program_logs()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def run(self, argv, timeout=10, check_status=True):
        return run_in(self.env, argv, timeout, check_status)


def read_line(fd, timeout, what):
    """One line a child writes to the pipe `fd`, which is closed afterwards."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            os.close(fd)
            raise TestFailure(f"timed out after {timeout}s waiting for {what}")
        ready, _, _ = select.select([fd], [], [], remaining)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
    os.close(fd)
    text = data.decode().strip()
    if not text:
        raise TestFailure(f"{what} failed: it ended without an answer")
    return text


def run_in(env, argv, timeout=10, check_status=True):
    result = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    if check_status and result.returncode != 0:
        raise TestFailure(f"{' '.join(argv)} failed with {result.returncode}: {result.stderr.strip()}")
    return result.stdout


def start_session_bus(processes):
    """A private session bus; its process joins `processes`. Returns its address."""
    read_fd, write_fd = os.pipe()
    bus = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", f"--print-address={write_fd}"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    processes.append(bus)
    return read_line(read_fd, 10, "the session bus to report its address")


# ---- the Wayland desktop: weston's headless compositor, a session bus, the portal ----

WAYLAND_SOCKET = "wayland-tenquill-test"


class WaylandDesktop:
    """A Wayland session without X11: weston's headless backend on a private runtime
    folder, drawing with its CPU renderer so that screenshots have pixels, and a private
    session bus. `env` is the environment of programs in that session (WAYLAND_DISPLAY,
    no DISPLAY). The compositor has no input devices: keys reach the shell only through
    the desktop portal (`TestPortal`)."""

    def __init__(self, weston, width=1280, height=800):
        self.weston = weston
        self.size = (width, height)
        self.tmp = tempfile.mkdtemp(prefix="tenquill-wayland-")
        self._processes = []
        self.env = None

    def __enter__(self):
        try:
            runtime = os.path.join(self.tmp, "runtime")
            os.makedirs(runtime, mode=0o700)
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
            env.update({"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": WAYLAND_SOCKET, "TMPDIR": self.tmp,
                        "HOME": os.path.join(self.tmp, "home"), "NO_AT_BRIDGE": "1", "TENQUILL_LOG": "debug"})
            os.makedirs(env["HOME"])
            self.env = env
            self._log = open(os.path.join(self.tmp, "weston.log"), "w+")
            ProgramLog("the output of weston", self._log.name)
            # --debug lets any client take screenshots.
            compositor = subprocess.Popen(
                [self.weston, "--backend=headless-backend.so", f"--socket={WAYLAND_SOCKET}", "--idle-time=0",
                 "--use-pixman", "--debug", f"--width={self.size[0]}", f"--height={self.size[1]}"],
                env=env, stdout=self._log, stderr=subprocess.STDOUT)
            self._processes.append(compositor)
            path = os.path.join(runtime, WAYLAND_SOCKET)

            def accepting():
                if compositor.poll() is not None:
                    raise TestFailure(f"weston ended with status {compositor.returncode}:\n{self.log_tail()}")
                try:
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                        probe.connect(path)
                    return True
                except OSError:
                    return False

            wait_until(accepting, 20, "the compositor to accept connections", self.log_tail)
            env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(self._processes)
        except BaseException:
            self.__exit__()
            raise
        return self

    def log_tail(self):
        self._log.flush()
        with open(self._log.name) as f:
            return "".join(f.readlines()[-10:]).strip()

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            stop_process(process)
        if hasattr(self, "_log"):
            self._log.close()
        keep_program_logs()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def run(self, argv, timeout=10, check_status=True):
        return run_in(self.env, argv, timeout, check_status)

    def screenshot(self, destination):
        """The whole output as a PNG at `destination`, through weston's screenshooter."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env, capture_output=True, timeout=20,
                       check=True)
        shots = [name for name in os.listdir(folder) if name.endswith(".png")]
        check(len(shots) == 1, f"weston-screenshooter wrote {shots}")
        shutil.move(os.path.join(folder, shots[0]), destination)


def install_recording_tool(desktop, name):
    """Puts a program `name` first on the desktop's PATH that appends its arguments,
    as one JSON list per run, to a file, and returns a function that reads the runs
    so far. Programs the shell starts find it in place of the real one."""
    folder = os.path.join(desktop.tmp, "recording-bin")
    os.makedirs(folder, exist_ok=True)
    record = os.path.join(desktop.tmp, f"{name}.runs")
    tool = os.path.join(folder, name)
    with open(tool, "w") as f:
        f.write(f"#!{sys.executable}\nimport json, sys\n"
                f"with open({record!r}, 'a') as f:\n    f.write(json.dumps(sys.argv[1:]) + '\\n')\n")
    os.chmod(tool, 0o755)
    desktop.env["PATH"] = folder + os.pathsep + desktop.env.get("PATH", "")

    def runs():
        if not os.path.exists(record):
            return []
        with open(record) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]
    return runs


def cpu_model():
    """The processor's model name, for what the benchmarks say of the machine."""
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"
