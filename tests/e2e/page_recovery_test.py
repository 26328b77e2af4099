"""The hosted application comes back by itself, in real WebKit:

- "offline": the shell starts with the page server down and shows its own page (the
  engine's error page never shows); once the server comes up the application loads
  without anyone touching the shell (the backoff timer's first retries are 2 s, 4 s).
- "killed": the web content process is killed; the shell loads the application again.
- "damaged-cookies": a cookie database that is no longer a database is moved aside
  under a dated name at start, the shell says so once on stderr, and the page runs.

Usage: page_recovery_test.py TENQUILL_BINARY offline|killed|damaged-cookies
"""

import glob
import os
import signal

from harness import Desktop, PageServer, ShellProcess, check, descendants, main, wait_until

SHELL_PAGE = "the shell's own page shows"
IDENTIFIER = "app.tenquill.desktop"


def offline(binary):
    with Desktop() as desktop:
        shell = ShellProcess(desktop, [binary], name="tenquill", env={"TENQUILL_LOG": "debug"})
        try:
            wait_until(lambda: SHELL_PAGE in shell.stderr_tail(200), 30, "the shell's own page",
                       describe=lambda: shell.stderr_tail())
            with PageServer(index="index.html") as server:
                loaded = server.wait_for_report("loaded", 60, process=shell)
                check(loaded["isTenquill"], f"the application loaded without the bridge: {loaded}")
        finally:
            shell.stop()


def killed(binary):
    with Desktop() as desktop, PageServer(index="index.html") as server:
        shell = ShellProcess(desktop, [binary], name="tenquill")
        try:
            first = server.wait_for_report("loaded", 30, process=shell)
            victims = wait_until(lambda: descendants(shell.process.pid, "WebKitWebProces", depth=1), 10, "the shell's web process")
            for pid in victims:
                os.kill(pid, signal.SIGKILL)
            again = server.wait_for_report("loaded", 30, where=lambda r: r["loadId"] != first["loadId"], process=shell)
            check(again["isTenquill"], f"the reloaded application has no bridge: {again}")
            shell.check_alive("the shell after its web process was killed")
        finally:
            shell.stop()


def damaged_cookies(binary):
    with Desktop() as desktop, PageServer(index="index.html") as server:
        data = os.path.join(desktop.env["HOME"], ".local", "share", IDENTIFIER)
        os.makedirs(data, mode=0o700, exist_ok=True)
        cookies = os.path.join(data, "cookies.sqlite")
        damaged = b"this was a cookie database before the power went out"
        with open(cookies, "wb") as f:
            f.write(damaged)
        shell = ShellProcess(desktop, [binary], name="tenquill")
        try:
            server.wait_for_report("loaded", 30, process=shell)
            asides = glob.glob(cookies + ".damaged-*")
            check(len(asides) == 1, f"moved aside: {asides}")
            with open(asides[0], "rb") as f:
                check(f.read() == damaged, "the damaged file's bytes were not kept")
            if os.path.exists(cookies):
                with open(cookies, "rb") as f:
                    check(f.read() != damaged, "the damaged database is still in use")
            notes = [line for line in shell.stderr_tail(200).splitlines() if "was damaged" in line]
            check(len(notes) == 1 and asides[0] in notes[0], f"stderr said: {notes}")
        finally:
            shell.stop()


def scenario(args):
    {"offline": offline, "killed": killed, "damaged-cookies": damaged_cookies}[args[1]](args[0])


if __name__ == "__main__":
    main(scenario)
