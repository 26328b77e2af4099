"""Web data kept across a restart, in the application's own folders: a first run
stores a page cookie, a server cookie (Set-Cookie, one year), a local-storage item and
an IndexedDB record; after "Quit" a new start with the same home folder finds all four.
Everything lies in $XDG_DATA_HOME/app.tenquill.desktop and
$XDG_CACHE_HOME/app.tenquill.desktop (here their fallbacks under the temporary HOME),
made 0700, with the cookies in SQLite; nothing goes to a folder of another name.

Usage: web_data_test.py TENQUILL_BINARY
"""

import os
import sqlite3
import stat

from harness import ShellProcess, check, main, quit_from_tray, session

IDENTIFIER = "app.tenquill.desktop"
YEAR = 365 * 24 * 60 * 60
SERVER_COOKIE = f"server=kept-by-server; Max-Age={YEAR}; Path=/"
EXPECTED_COOKIES = {"page=kept-by-page", "server=kept-by-server"}


def cookie_set(text):
    return {part.strip() for part in text.split(";") if part.strip()}


def run_once(desktop, server, binary, phase, report_kind):
    server.facts = {"phase": phase}
    with ShellProcess(desktop, [binary], name=f"tenquill ({phase})") as shell:
        report = server.wait_for_report(report_kind, 40, process=shell)
        failures = server.reports_of("page-failure")
        check(not failures, f"the page failed in the {phase} run: {failures}")
        quit_from_tray(desktop, shell)
        return report


def check_private_folder(path):
    check(os.path.isdir(path), f"{path} is missing")
    mode = stat.S_IMODE(os.stat(path).st_mode)
    check(mode == 0o700, f"{path} has mode {mode:o}, not 700")


def scenario(args):
    binary = args[0]
    with session(routes={"/": ("web_data.html", {})}, facts={},
                 computed={"/server-cookie": lambda query: {"set": True}},
                 prefix_headers={"/server-cookie": {"Set-Cookie": SERVER_COOKIE}}) as s:
        stored = run_once(s.desktop, s.server, binary, "store", "stored")
        check(cookie_set(stored["cookies"]) == EXPECTED_COOKIES, f"cookies after storing: {stored['cookies']!r}")

        found = run_once(s.desktop, s.server, binary, "find", "found")
        kept = {"cookies": cookie_set(found["cookies"]), "local storage": found["local"], "IndexedDB": found["indexed"]}
        expected = {"cookies": EXPECTED_COOKIES, "local storage": "kept-in-local-storage",
                    "IndexedDB": "kept-in-indexeddb"}
        check(kept == expected, f"after a restart the page found {kept}, expected {expected}")

        home = s.desktop.env["HOME"]
        data_home = os.path.join(home, ".local", "share")
        cache_home = os.path.join(home, ".cache")
        data = os.path.join(data_home, IDENTIFIER)
        cache = os.path.join(cache_home, IDENTIFIER)
        check_private_folder(data)
        check_private_folder(cache)
        with sqlite3.connect(f"file:{os.path.join(data, 'cookies.sqlite')}?mode=ro", uri=True) as database:
            names = {row[0] for row in database.execute("SELECT name FROM moz_cookies")}
        check(names == {"page", "server"}, f"cookies in cookies.sqlite: {sorted(names)}")
        # The shell's scheme handler entry lives in applications/, beside the web data.
        for folder, own in ((data_home, {IDENTIFIER, "applications"}), (cache_home, {IDENTIFIER})):
            others = sorted(set(os.listdir(folder)) - own)
            check(others == [], f"{folder} holds {others} beside {IDENTIFIER}")


if __name__ == "__main__":
    main(scenario)
