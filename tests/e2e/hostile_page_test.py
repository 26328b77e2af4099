"""Hostile pages in real WebKit, against the tenquill binary. The hosted page embeds a
frame of another origin, which finds no bridge objects and whose calls run nothing: a
made-up key leaves the call pending with one line on standard error, and no key gets
the parse error. The hosted page then goes to a page of another origin, which may call
nothing but the channel fetch, and that finds no data. Afterwards the invoke key is in
no log line and no file the shell wrote, the single-instance socket is 0600 and the
tray icon's folder 0700.

Usage: hostile_page_test.py TENQUILL_BINARY
"""

import os
import re
import shutil
import stat
import tempfile

from harness import PAGES, check, dbus_property, find_object_owner, main, session, wait_until

SOCKET = "/tmp/app_tenquill_desktop_si.sock"
SCHEME_GUESS = "AAAAAAAAAAAAAAAAAAAA"  # the key that frame.html makes up for its scheme request
TRAY_PATH = "/org/ayatana/NotificationItem/main_tray"


def page_root():
    root = tempfile.mkdtemp(prefix="tenquill-hostile-pages-")
    for name in os.listdir(os.path.join(PAGES, "hostile")):
        shutil.copy(os.path.join(PAGES, "hostile", name), root)
    shutil.copy(os.path.join(PAGES, "report.js"), root)
    return root


def files_containing(folder, text):
    needle = text.encode()
    found = []
    for directory, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(directory, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if needle in f.read():
                    found.append(path)
    return found


def scenario(args):
    root = page_root()
    try:
        with session([args[0]], root=root) as s:
            hosted = s.server.wait_for_report("hosted", 30, process=s.shell)
            key = hosted["key"]
            check(isinstance(key, str) and len(key) == 20, f"the hosted page saw no invoke key: {hosted}")
            check(hosted["isEnabled"] == {"ok": True, "value": False}, f"the hosted page's own grant: {hosted}")
            check(hosted["version"] == {"ok": True, "value": "0.1.0"}, f"the hosted page's core grant: {hosted}")

            frame = s.server.wait_for_report("frame", 30, process=s.shell)
            check(frame["internals"] == "undefined" and frame["isTenquill"] == "undefined" and frame["ipc"] == "undefined",
                  f"the foreign frame sees bridge objects: {frame}")
            check(frame["parentInternals"].startswith("blocked"), f"the frame reached into the page: {frame}")
            # A made-up key on the scheme reaches the key check and stops there: one line on
            # standard error, and the call stays pending. (The frame's message, with a key of
            # its own, may be dropped earlier; either way nothing runs, as after-frame shows.)
            check(frame["guessedKey"] == {"answered": False}, f"a made-up key was answered: {frame['guessedKey']}")
            mismatch = f'__TENQUILL_INVOKE_KEY__ did not match the process key; received "{SCHEME_GUESS}"'
            wait_until(lambda: mismatch in s.shell.stderr_tail(1000), 10, "the key mismatch line of the frame's request")
            # Without a key the request is refused before it reaches any command.
            check(frame["noKey"] == {"answered": True, "status": 500, "response": None,
                                     "body": "missing Tenquill-Invoke-Key header"},
                  f"a call without a key: {frame['noKey']}")
            after = s.server.wait_for_report("after-frame", 30, process=s.shell)
            check(after["isEnabled"] == {"ok": True, "value": False},
                  f"the frame's enable ran: launch at login is now {after}")
            check(not os.path.exists(os.path.join(s.desktop.env["HOME"], ".config/autostart/tenquill.desktop")),
                  "the frame's enable wrote the autostart entry")

            other = s.server.wait_for_report("other", 30, process=s.shell)
            check(other["href"] == "http://localhost:47615/other.html", f"the other page is at {other['href']}")
            for cmd, outcome in other["results"].items():
                check(outcome == {"ok": False, "error": f"Command {cmd} not allowed by ACL"},
                      f"the page of another origin called {cmd}: {outcome}")
            # The channel fetch passes authorization from any origin, and finds no data.
            check(other["channel"] == {"ok": False, "error": "data not found"},
                  f"the channel fetch of another origin: {other['channel']}")

            # The key: in no log line, in no file under the shell's HOME, runtime or
            # temporary folders, and not beside the socket.
            s.shell.check_alive("the key checks")
            stderr = s.shell.stderr_tail(100000)
            check(key not in stderr, "the invoke key is in the shell's log")
            leaked = files_containing(s.desktop.tmp, key)
            leaked = [path for path in leaked if not path.endswith(".stderr")]  # the harness's own copy of the log
            check(not leaked, f"the invoke key is in files: {leaked}")
            # The socket holds no bytes of its own; the launch lock beside it is a file.
            mode = stat.S_IMODE(os.lstat(SOCKET).st_mode)
            check(stat.S_ISSOCK(os.lstat(SOCKET).st_mode) and mode == 0o600, f"the socket has mode {mode:o}, not 600")
            lock = SOCKET + ".lock"
            check(os.path.lexists(lock) and stat.S_ISREG(os.lstat(lock).st_mode), f"no launch lock file at {lock}")
            with open(lock, "rb") as f:
                check(key.encode() not in f.read(), f"the invoke key is in {lock}")
            owner = wait_until(lambda: find_object_owner(s.desktop, TRAY_PATH + "/Menu"), 10, "the tray's owner")
            reply = dbus_property(s.desktop, owner, TRAY_PATH, "org.kde.StatusNotifierItem", "IconThemePath")
            folder = re.search(r"<'([^']*)'>", reply).group(1)
            folder_mode = stat.S_IMODE(os.stat(folder).st_mode)
            check(folder_mode == 0o700, f"the tray icon folder {folder} has mode {folder_mode:o}, not 700")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main(scenario)
