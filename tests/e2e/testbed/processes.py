"""The programs a scenario runs: the shell under test (or any program that speaks
JSON lines) with its standard output read as events, and stopping a helper process.
"""

import contextlib
import json
import os
import signal
import subprocess
import threading
import time

from testbed.checks import ProgramLog, TestFailure


def descendants(pid, named=None, depth=None):
    """The processes below `pid`, children first, from the parent links in /proc; with
    `named`, only those whose command name starts with it; with `depth` 1, children only."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue  # a process that ended meanwhile
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text[text.rindex(")") + 2:].split()[1])
        table.setdefault(parent, []).append((int(entry), name))
    found, level, pending = [], 0, [pid]
    while pending and (depth is None or level < depth):
        level += 1
        below = [child for parent in pending for child in table.get(parent, [])]
        found.extend(child for child, name in below if named is None or name.startswith(named))
        pending = [child for child, _ in below]
    return found


def stop_process(process, timeout=5):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class ShellProcess:
    """A program on the desktop whose standard output is read line by line; lines
    that are JSON objects are kept as events. `env` adds to the desktop's environment.
    As a context manager it is stopped when the block ends."""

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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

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
        """Ends the program's process group if it still runs; calling it again does nothing more."""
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
