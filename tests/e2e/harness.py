"""The e2e harness: a private X server (Xvfb) and session bus, the loopback page
server on port 47615 that also collects what the pages report, the shell process
under test, and the X11 and D-Bus helpers the scenarios drive it with.

Every wait has an explicit deadline and fails with a message that says what was
awaited and what was seen instead. Standard library plus python3-xlib only.
"""

import collections
import contextlib
import http.server
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

PAGE_PORT = 47615
PAGE_ORIGIN = f"http://127.0.0.1:{PAGE_PORT}"
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def check_ended_cleanly(server, shell):
    """At a scenario's end: the page reported no failure and the shell still runs."""
    failures = server.reports_of("page-failure")
    check(not failures, f"the page failed: {failures}")
    shell.check_alive("the end of the test")


def wait_until(probe, timeout, what, describe=None):
    """Polls `probe` (an observable state, not a clock) until it returns a truthy
    value or the deadline passes."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            seen = f"; last seen: {describe()}" if describe else ""
            raise TestFailure(f"timed out after {timeout:.0f}s waiting for {what}{seen}")
        time.sleep(0.05)


# ---- what the programs wrote, for a failure ----

class ProgramLog:
    """A file in a desktop's temporary folder that a program writes its log to (the
    shell's standard error, at debug level). The folder is gone by the time a failing
    scenario is reported, so each log is read into memory before it is removed, and
    `main` prints the end of every log that has anything in it."""

    LINES_ON_FAILURE = 60
    all = []

    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.kept = ([], 0)  # its last lines, and how many there were
        ProgramLog.all.append(self)

    def keep(self):
        """Reads the file again while it is there; once it is gone, what was read stays."""
        with contextlib.suppress(OSError):
            with open(self.path, errors="replace") as f:
                total = 0
                last = collections.deque(maxlen=self.LINES_ON_FAILURE)
                for line in f:
                    total += 1
                    last.append(line)
                self.kept = (list(last), total)


def keep_program_logs():
    for log in ProgramLog.all:
        log.keep()


def print_program_logs():
    for log in ProgramLog.all:
        log.keep()
        lines, total = log.kept
        if lines:
            end = f", its last {len(lines)} of {total} lines" if total > len(lines) else ""
            print(f"---- {log.name}{end}:", file=sys.stderr)
            print("".join(lines).rstrip("\n"), file=sys.stderr)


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


PORTAL_BACKEND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "portal_backend.py")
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
        self.orders = 0

    def __enter__(self):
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
        return self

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
        stop_process(self.frontend)
        self._log.close()
        if self.backend is not None:
            self.backend.stop()
        return False


def stop_process(process, timeout=5):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def cpu_model():
    """The processor's model name, for what the benchmarks say of the machine."""
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


# ---- the page server ----

class PageServer:
    """Serves tests/e2e/pages (or `root`) on the loopback test port and records what
    the pages report (POST /report with a JSON body) and every path requested.

    `index` names the page served for "/" (the shell's hosted address), so that a
    scenario can give the shell a page of its own; `documents` maps further paths to
    JSON values served as they are, for data a scenario hands its page; `routes` maps
    paths to (a file in `root`, extra response headers), for a page that needs a
    header of its own such as a Content-Security-Policy. `mounts` maps URL prefixes
    ("/shell-client/") to further folders served beneath them. `facts`, when given, is
    served as GET /facts.json: what the page needs to know of its test (folders,
    paths). GET /cue?name=NAME answers once the scenario has called `cue(NAME)`, so a
    page can wait for a step the scenario takes outside it; it answers 504 after
    `cue_timeout` seconds.

    `redirects` maps paths to the addresses a GET of them is sent on to (302).
    `computed` maps paths to functions that answer a GET when it comes: each is called
    with the query (each name's first value) and returns a JSON value, served with
    status 200, or a (status, JSON value) pair. `prefix_headers` maps path prefixes
    ("/fallback") to extra headers on every response beneath them. `on_report`, when
    given, is called with each report as it arrives, with `condition` held and before
    the report joins `reports`, so that it can add to the report or keep accounts of
    its own. A body that is not JSON is reported as {"kind": "unreadable", "message":
    "unreadable report", "body": ...}. `what` names what is served, for the failure
    when the port is taken."""

    def __init__(self, port=PAGE_PORT, root=PAGES, index=None, documents=None, routes=None, redirects=None, mounts=None,
                 facts=None, cue_timeout=60, computed=None, prefix_headers=None, on_report=None,
                 what="the test pages"):
        self.port = port
        self.root = root
        self.index = index
        self.documents = dict(documents or {})
        self.routes = dict(routes or {})
        self.redirects = dict(redirects or {})
        self.mounts = dict(mounts or {})
        self.facts = facts
        self.cue_timeout = cue_timeout
        self.computed = {"/cue": self._answer_cue}
        if facts is not None:
            self.computed["/facts.json"] = lambda query: self.facts
        self.computed.update(computed or {})
        self.prefix_headers = dict(prefix_headers or {})
        self.on_report = on_report
        self.what = what
        self.reports = []
        self.requests = []
        self._cues = set()
        self.condition = threading.Condition()

    def __enter__(self):
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=server.root, **kwargs)

            def log_message(self, *args):
                pass

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                route = urllib.parse.urlparse(self.path).path
                for prefix, headers in server.prefix_headers.items():
                    if route.startswith(prefix):
                        for key, value in headers.items():
                            self.send_header(key, value)
                super().end_headers()

            def translate_path(self, path):
                route = urllib.parse.urlparse(path).path
                for prefix, folder in server.mounts.items():
                    if route.startswith(prefix):
                        rest = urllib.parse.unquote(route[len(prefix):])
                        parts = [p for p in rest.split("/") if p not in ("", ".", "..")]
                        return os.path.join(folder, *parts)
                return super().translate_path(path)

            def guess_type(self, path):
                # Module scripts must come as JavaScript, whatever the machine's MIME table says.
                if path.endswith((".js", ".mjs")):
                    return "text/javascript"
                return super().guess_type(path)

            def do_GET(self):
                server._record_request(self.path)
                url = urllib.parse.urlparse(self.path)
                if url.path in server.routes:
                    self._send_file(*server.routes[url.path])
                elif url.path in server.redirects:
                    self.send_response(302)
                    self.send_header("Location", server.redirects[url.path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif url.path in server.documents:
                    self._send_json(200, server.documents[url.path])
                elif url.path in server.computed:
                    query = {name: values[0] for name, values in urllib.parse.parse_qs(url.query).items()}
                    answer = server.computed[url.path](query)
                    self._send_json(*(answer if isinstance(answer, tuple) else (200, answer)))
                else:
                    if url.path == "/" and server.index:
                        self.path = "/" + server.index + (f"?{url.query}" if url.query else "")
                    super().do_GET()

            def _send_json(self, status, value):
                body = json.dumps(value).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def _send_file(self, name, headers):
                with open(os.path.join(server.root, name), "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(name))
                self.send_header("Content-Length", str(len(body)))
                for key, value in headers.items():
                    self.send_header(key, value)
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                path = urllib.parse.urlparse(self.path).path
                server._record_request(self.path)
                if path != "/report":
                    self.send_error(404)
                    return
                try:
                    report = json.loads(body)
                except ValueError:
                    report = {"kind": "unreadable", "message": "unreadable report",
                              "body": body.decode(errors="replace")}
                server._record_report(report)
                self.send_response(204)
                self.end_headers()

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        try:
            self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        except OSError as error:
            raise TestFailure(f"cannot serve {self.what} on 127.0.0.1:{self.port}: {error}")
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._httpd.shutdown()
        self._httpd.server_close()
        return False

    def _record_request(self, path):
        with self.condition:
            self.requests.append(path)
            self.condition.notify_all()

    def _record_report(self, report):
        with self.condition:
            if self.on_report is not None:
                self.on_report(report)
            self.reports.append(report)
            self.condition.notify_all()

    def cue(self, name):
        """Lets a page that waits on GET /cue?name=NAME go on."""
        with self.condition:
            self._cues.add(name)
            self.condition.notify_all()

    def _answer_cue(self, query):
        name = query.get("name", "")
        with self.condition:
            given = self.condition.wait_for(lambda: name in self._cues, self.cue_timeout)
        return (200 if given else 504), {"cue": name, "given": given}

    def reports_of(self, kind):
        with self.condition:
            return [r for r in self.reports if r.get("kind") == kind]

    def numbered_reports(self, kind):
        """The reports of `kind` that a page numbered in its own order ("seq" 0, 1,
        ...), in that order and as far as they run without a gap: reports are posted
        one by one and can reach the server out of order."""
        with self.condition:
            by_seq = {r.get("seq"): r for r in self.reports if r.get("kind") == kind}
        run = []
        while len(run) in by_seq:
            run.append(by_seq[len(run)])
        return run

    def wait_for_numbered_reports(self, kind, count, timeout, process=None):
        """The numbered reports of `kind` (see `numbered_reports`) once the first
        `count` of them have all come; later ones that came too are included."""
        def complete():
            run = self.numbered_reports(kind)
            return run if len(run) >= count else None

        def alive():
            if process is not None:
                process.check_alive(f"{count} '{kind}' reports from the page")

        def seen():
            return f"the numbers that came, as they came: {[r.get('seq') for r in self.reports_of(kind)]}"
        return self.wait_for(complete, timeout, f"{count} '{kind}' reports numbered from 0", alive, seen)

    def wait_for_next_report(self, kind, seen, timeout, process=None):
        """The report of `kind` that follows the first `seen` ones of that kind."""
        return self.wait_for_report(kind, timeout, process=process,
                                    where=lambda r: any(r is later for later in self.reports_of(kind)[seen:]))

    def wait_for_report(self, kind, timeout, where=lambda r: True, process=None):
        """The first report of `kind` matching `where`; fails early when `process`
        ends meanwhile."""
        def first_match():
            return next((r for r in self.reports if r.get("kind") == kind and where(r)), None)

        def alive():
            if process is not None:
                process.check_alive(f"a '{kind}' report from the page")

        def seen():
            kinds = sorted({r.get("kind") for r in self.reports})
            return f"reports so far: {kinds}; requests: {self.requests[-10:]}"
        return self.wait_for(first_match, timeout, f"a '{kind}' report", alive, seen)

    def wait_for(self, probe, timeout, what, alive=None, describe=None):
        """What `probe()` returns once it is truthy. `probe` runs with `condition` held,
        at the start and whenever a request or report comes in (at least every 0.2 s);
        `alive()`, when given, runs after each probe that finds nothing, to fail early
        (by raising) when what should bring the awaited report has ended. Past the
        deadline it fails naming `what` and, when given, `describe()`."""
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                value = probe()
                if value:
                    return value
                if alive is not None:
                    alive()
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    seen = f"; {describe()}" if describe else ""
                    raise TestFailure(f"timed out after {timeout:.0f}s waiting for {what}{seen}")
                self.condition.wait(min(remaining, 0.2))


# ---- the process under test ----

class ShellProcess:
    """A program on the desktop whose standard output is read line by line; lines
    that are JSON objects are kept as events. `env` adds to the desktop's environment."""

    def __init__(self, desktop, argv, name=None, env=None):
        self.argv = argv
        self.name = name or os.path.basename(argv[0])
        self.events = []
        self.lines = []
        self._condition = threading.Condition()
        self._stderr_path = os.path.join(desktop.tmp, f"{self.name}-{len(argv)}-{time.monotonic_ns()}.stderr")
        self._stderr = open(self._stderr_path, "w+")
        self.process = subprocess.Popen(argv, env=dict(desktop.env, **(env or {})), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._stderr, text=True, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._log = ProgramLog(f"stderr of {self.name} ({' '.join(argv)})", self._stderr_path)

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            with self._condition:
                self.lines.append(line)
                try:
                    event = json.loads(line)
                    if isinstance(event, dict):
                        self.events.append(event)
                except ValueError:
                    pass
                self._condition.notify_all()
        with self._condition:
            self._condition.notify_all()

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stderr_tail(self, lines=20):
        self._stderr.flush()
        with open(self._stderr_path) as f:
            return "".join(f.readlines()[-lines:]).strip()

    def describe_exit(self, code):
        if code < 0:
            return f"was killed by signal {signal.Signals(-code).name}"
        return f"exited with status {code}"

    def check_alive(self, awaiting):
        code = self.process.poll()
        if code is not None:
            raise TestFailure(f"{self.name} {self.describe_exit(code)} while the test waited for {awaiting}; "
                              f"stderr:\n{self.stderr_tail()}")

    def wait_for_event(self, name, timeout, where=lambda e: True, after=0):
        """The first event `name` matching `where` among the events from index `after` on."""
        deadline = time.monotonic() + timeout
        with self._condition:
            while True:
                for event in self.events[after:]:
                    if event.get("event") == name and where(event):
                        return event
                if self.process.poll() is not None and not self._reader.is_alive():
                    self.check_alive(f"the '{name}' event")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TestFailure(f"timed out after {timeout:.0f}s waiting for the '{name}' event of "
                                      f"{self.name}; events so far: {[e.get('event') for e in self.events]}")
                self._condition.wait(min(remaining, 0.2))

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"{self.name} did not exit within {timeout:.0f}s")

    def stop(self):
        if self.process.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self._log.keep()
        self._stderr.close()


# ---- X11 ----

def viewable_windows(desktop, title):
    """Ids of the top-level windows named `title` that are on screen. The toolkit's
    client leader and the tray's fallback status icon carry the name too, but are
    never mapped."""
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        found = []
        for child in connection.screen().root.query_tree().children:
            try:
                if child.get_wm_name() == title and child.get_attributes().map_state == X.IsViewable:
                    found.append(child.id)
            except Exception:
                continue  # a window that went away meanwhile
        return found
    finally:
        connection.close()


def popup_windows(desktop):
    """Ids of the menus on screen: viewable windows that bypass the window manager."""
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        found = []
        for child in connection.screen().root.query_tree().children:
            try:
                attributes = child.get_attributes()
            except Exception:
                continue  # a window that went away meanwhile
            if attributes.map_state == X.IsViewable and attributes.override_redirect:
                found.append(child.id)
        return found
    finally:
        connection.close()


def xwininfo(desktop, window_id):
    text = desktop.run(["xwininfo", "-id", hex(window_id)])
    info = {}
    for key in ("Width", "Height", "Map State"):
        match = re.search(rf"^\s*{key}:\s*(\S+)", text, re.M)
        info[key] = match.group(1) if match else None
    return info


def send_close_request(desktop, window_id):
    """What a window manager sends when the user clicks the close button."""
    from Xlib import X, display as xdisplay, protocol
    connection = xdisplay.Display(desktop.display)
    try:
        window = connection.create_resource_object("window", window_id)
        protocols = connection.intern_atom("WM_PROTOCOLS")
        delete = connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        connection.sync()
    finally:
        connection.close()


@contextlib.contextmanager
def foreign_key_grab(desktop, keysym_name, modifiers):
    """Another client holding a global key, as another application would."""
    from Xlib import X, XK, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        keycode = connection.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        connection.screen().root.grab_key(keycode, modifiers, False, X.GrabModeAsync, X.GrabModeAsync)
        connection.sync()
        yield
    finally:
        connection.close()


def grab_refused(desktop, keycode, modifiers):
    """Whether another client's grab of the key at this X keycode is refused, as an
    application that asks for the key then learns: BadAccess while someone holds it."""
    from Xlib import X, error, display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        refusal = error.CatchError(error.BadAccess)
        connection.screen().root.grab_key(keycode, modifiers, False, X.GrabModeAsync, X.GrabModeAsync,
                                          onerror=refusal)
        connection.sync()
        return refusal.get_error() is not None
    finally:
        connection.close()


def press_keycodes(desktop, keycodes):
    """Presses the keys at these X keycodes in order and releases them in reverse, as
    fingers on those positions would, whatever the layout prints on them."""
    from Xlib import X, display as xdisplay
    from Xlib.ext import xtest
    connection = xdisplay.Display(desktop.display)
    try:
        for keycode in keycodes:
            xtest.fake_input(connection, X.KeyPress, keycode)
        for keycode in reversed(keycodes):
            xtest.fake_input(connection, X.KeyRelease, keycode)
        connection.sync()
    finally:
        connection.close()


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


# ---- D-Bus, through gdbus as a panel would talk to the tray ----

def bus_names(desktop):
    out = desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"])
    return re.findall(r"'(:[0-9.]+)'", out)


def find_object_owner(desktop, path):
    """The unique bus name that exports `path`, found by introspection."""
    parent, leaf = path.rsplit("/", 1)
    for name in bus_names(desktop):
        result = subprocess.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", parent or "/"],
                                env=desktop.env, capture_output=True, text=True, timeout=5)
        if result.returncode == 0 and re.search(rf"node {re.escape(leaf)}\b", result.stdout):
            return name
    return None


def dbus_property(desktop, owner, path, interface, prop):
    return desktop.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", path, "--method",
                        "org.freedesktop.DBus.Properties.Get", interface, prop])


def menu_items(desktop, owner, menu_path):
    """{label: id} of the exported menu's top-level items."""
    out = desktop.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", menu_path, "--method",
                       "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"])
    items = {}
    for item_id, props in re.findall(r"<\((\d+), \{([^}]*)\}", out):
        label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
        if label:
            items[label.group(1)] = int(item_id)
    return items


def menu_click(desktop, owner, menu_path, item_id, ends_process=False):
    """Activates an item the way a panel does. A panel does not wait for the reply;
    for an item that ends the process (`ends_process`) the process may be gone before
    its reply leaves, and only that outcome is accepted in place of the reply."""
    result = subprocess.run(["gdbus", "call", "--session", "--dest", owner, "--object-path", menu_path, "--method",
                             "com.canonical.dbusmenu.Event", "--", str(item_id), "clicked", '<"">', "0"],
                            env=desktop.env, capture_output=True, text=True, timeout=10)
    if result.returncode == 0:
        return
    if ends_process and "org.freedesktop.DBus.Error.NoReply" in result.stderr:
        return
    raise TestFailure(f"activating menu item {item_id} failed: {result.stderr.strip()}")


def quit_from_tray(desktop, shell, timeout=15):
    """Chooses "Quit" in the tray menu, as a user does, and expects status 0."""
    menu = "/org/ayatana/NotificationItem/main_tray/Menu"
    owner = wait_until(lambda: find_object_owner(desktop, menu), 10, f"an owner of {menu}")
    menu_click(desktop, owner, menu, menu_items(desktop, owner, menu)["Quit"], ends_process=True)
    status = shell.wait_exit(timeout)
    check(status == 0, f"Quit: {shell.name} {shell.describe_exit(status)}; stderr:\n{shell.stderr_tail()}")


# ---- running a scenario ----

def main(scenario):
    """Runs `scenario(args)` and turns its outcome into the exit status ctest reads."""
    started = time.monotonic()
    try:
        scenario(sys.argv[1:])
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        print_program_logs()
        sys.exit(1)
    except Exception:
        traceback.print_exc()
        print("FAIL: the scenario raised an unexpected error", file=sys.stderr)
        print_program_logs()
        sys.exit(1)
    print(f"PASS ({time.monotonic() - started:.1f}s)")


# ---- XDND: files dragged onto a window, as a file manager drags them ----

class FileDrag:
    """An XDND drag source holding a list of files, speaking the protocol's version 5
    to one target window. `enter`, `move_to`, `drop` and `leave` are the source's
    messages; while waiting for the target's answers it serves the target's requests
    for the list (text/uri-list), as the source's selection owner."""

    def __init__(self, desktop, target, paths):
        from Xlib import X, display as xdisplay
        self.X = X
        self.connection = xdisplay.Display(desktop.display)
        self.target = self.connection.create_resource_object("window", target)
        self.source = self.connection.screen().root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        self.uris = "".join(f"file://{urllib.parse.quote(p)}\r\n" for p in paths).encode()
        atom = self.connection.intern_atom
        self.atoms = {name: atom(name) for name in ("XdndAware", "XdndSelection", "XdndEnter", "XdndPosition",
                                                    "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                                                    "XdndActionCopy", "text/uri-list")}
        self.source.set_selection_owner(self.atoms["XdndSelection"], X.CurrentTime)
        self.connection.sync()
        aware = self.target.get_full_property(self.atoms["XdndAware"], X.AnyPropertyType)
        check(aware is not None, "the target window is not XDND aware")

    def close(self):
        self.connection.close()

    def _send(self, kind, data):
        from Xlib import protocol
        event = protocol.event.ClientMessage(window=self.target, client_type=self.atoms[kind],
                                             data=(32, [self.source.id] + data + [0] * (4 - len(data))))
        self.target.send_event(event, event_mask=self.X.NoEventMask)
        self.connection.flush()

    def _serve_until(self, kind, timeout=10):
        """Answers selection requests until the target sends `kind`; returns its data."""
        from Xlib import protocol
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.connection.pending_events():
                event = self.connection.next_event()
                if event.type == self.X.SelectionRequest:
                    event.requestor.change_property(event.property, event.target, 8, self.uris)
                    notify = protocol.event.SelectionNotify(time=event.time, requestor=event.requestor,
                                                            selection=event.selection, target=event.target,
                                                            property=event.property)
                    event.requestor.send_event(notify)
                    self.connection.flush()
                elif event.type == self.X.ClientMessage and event.client_type == self.atoms[kind]:
                    return event.data[1]
            time.sleep(0.01)
        raise TestFailure(f"the drop target sent no {kind} within {timeout}s")

    def enter(self):
        self._send("XdndEnter", [5 << 24, self.atoms["text/uri-list"], 0, 0])

    def move_to(self, root_x, root_y):
        """A position; returns whether the target accepts the drop there."""
        self._send("XdndPosition", [0, (root_x << 16) | root_y, self.X.CurrentTime, self.atoms["XdndActionCopy"]])
        return bool(self._serve_until("XdndStatus")[1] & 1)

    def drop(self):
        """Drops; returns whether the target took the files."""
        self._send("XdndDrop", [0, self.X.CurrentTime])
        return bool(self._serve_until("XdndFinished")[1] & 1)

    def leave(self):
        self._send("XdndLeave", [0])
        self.connection.sync()


def window_origin(desktop, window_id):
    """The root coordinates of a window's top left corner."""
    from Xlib import display as xdisplay
    connection = xdisplay.Display(desktop.display)
    try:
        window = connection.create_resource_object("window", window_id)
        translated = window.translate_coords(connection.screen().root, 0, 0)
        return -translated.x, -translated.y
    finally:
        connection.close()
