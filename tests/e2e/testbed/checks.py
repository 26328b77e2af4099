"""What a scenario asserts and how it ends: the failure it raises, the checks and the
waits that raise it, and `main`, which turns the outcome into the exit status ctest
reads, with the end of every program's log on a failure.
"""

import collections
import contextlib
import sys
import time
import traceback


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
