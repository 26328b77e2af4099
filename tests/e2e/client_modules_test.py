"""Every module of the page's client library (client/, built into client/dist/) called
against the real shell in real WebKit. The page (pages/client/) imports the library
from the page server and reports one named check per module; the harness adds the
checks that need the world outside the page: the launch-at-login entry in a private
HOME, the arguments a stub `xdg-open` first on the shell's PATH received, the
page-created tray icons as a panel sees them over the bus (their menus clicked the
way a panel clicks them), a key press for a page-registered global shortcut, and a
second launch carrying an OAuth callback link.

Checks that need what the desktop backend does not offer yet are listed in
EXPECTED_FAILURES with their reason: they are reported as XFAIL while they fail and
fail the test once they pass, so that the mark is removed with the fix.

Usage: client_modules_test.py TENQUILL_BINARY SOURCE_DIR
"""

import json
import os
import re
import subprocess
import sys

from harness import (Desktop, TestFailure, check, dbus_property, find_object_owner, main, menu_click, menu_items,
                     popup_windows, session, wait_until)

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "client")
LAUNCH_URL = "tenquill://e2e/launch?step=1"
CALLBACK_URL = "tenquill://auth/callback?code=42&state=e2e%20state"
SCREEN = (1920, 1080)
STEP_TIMEOUT = 60

# Every check the page and the harness report, in the order they come.
PAGE_CHECKS = [
    "core", "event", "window", "webview", "app", "path", "image", "deepLink.getCurrent", "deepLink.onOpenUrl",
    "opener", "autostart", "autostart.disable", "menu", "menu.changes", "menu.popup", "tray", "channel.setup",
    "menu.activation", "channel", "tray.changes", "tray.remove", "globalShortcut.register", "globalShortcut", "oauth",
]

EXPECTED_FAILURES = {}

TRAY_PATH = "/org/ayatana/NotificationItem/e2e_tray"
CHANNEL_TRAY_PATH = "/org/ayatana/NotificationItem/e2e_channel"


class Results:
    def __init__(self):
        self.rows = {}

    def add(self, name, ok, detail=""):
        if name in self.rows:
            raise TestFailure(f"the check {name} was reported twice")
        self.rows[name] = (ok, detail)

    def run(self, name, body):
        """Runs a harness-side check; a TestFailure becomes its failure."""
        try:
            detail = body()
            self.add(name, True, detail or "")
        except TestFailure as failure:
            self.add(name, False, str(failure))


def variant_text(reply):
    match = re.search(r"<'((?:[^'\\]|\\.)*)'>", reply)
    return match.group(1) if match else None


def build_client(source):
    result = subprocess.run(["bash", os.path.join(source, "client", "build.sh")], capture_output=True, text=True,
                            timeout=600)
    if result.returncode == 77:
        print(f"SKIP: {result.stderr.strip()}")
        sys.exit(77)
    if result.returncode != 0:
        raise TestFailure(f"client/build.sh failed with {result.returncode}:\n{result.stderr.strip()[-2000:]}")
    return os.path.join(source, "client", "dist")


def install_opener_stub(desktop):
    """An `xdg-open` that records its arguments, one JSON list a line, and opens nothing."""
    folder = os.path.join(desktop.tmp, "stub-bin")
    os.makedirs(folder)
    log = os.path.join(desktop.tmp, "xdg-open.log")
    stub = os.path.join(folder, "xdg-open")
    with open(stub, "w") as f:
        f.write("#!/bin/sh\n"
                f"exec /usr/bin/python3 -c 'import json, sys; open(sys.argv[1], \"a\").write(json.dumps(sys.argv[2:]) "
                f"+ \"\\n\")' '{log}' \"$@\"\n")
    os.chmod(stub, 0o755)
    desktop.env["PATH"] = folder + os.pathsep + desktop.env.get("PATH", "/usr/bin:/bin")
    return log


def opened(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def scenario(args):
    binary, source = args
    dist = build_client(source)
    results = Results()
    with session(display=Desktop(*SCREEN), serve=False) as s:
        home = s.desktop.env["HOME"]
        opener_log = install_opener_stub(s.desktop)
        notes = os.path.join(home, "notes")
        os.makedirs(notes)
        reveal = os.path.join(notes, "export.md")
        open(reveal, "w").close()
        autostart_entry = os.path.join(home, ".config", "autostart", "tenquill.desktop")
        facts = {
            "home": home, "runtimeDir": s.desktop.env["XDG_RUNTIME_DIR"], "revealPath": reveal,
            "missingPath": os.path.join(notes, "missing.md"), "launchUrl": LAUNCH_URL, "callbackUrl": CALLBACK_URL,
            "screen": {"width": SCREEN[0], "height": SCREEN[1]},
        }
        s.serve(root=PAGES, mounts={"/shell-client/": dist}, facts=facts)
        s.start([binary, LAUNCH_URL])
        run_steps(s.desktop, s.server, s.shell, binary, results, opener_log, autostart_entry, notes)
        for report in s.server.reports_of("check"):
            results.add(report["name"], report["ok"], report.get("detail", ""))
        s.shell.check_alive("the end of the checks")
    judge(results)


def run_steps(desktop, server, shell, binary, results, opener_log, autostart_entry, notes):
    def step(name):
        return server.wait_for_report("step", STEP_TIMEOUT, where=lambda r: r["name"] == name, process=shell)

    step("opener-called")

    def opener_launched():
        expected = [["https://example.org/docs?q=1#top"], ["mailto:hello@example.org"], [notes]]
        # The launches are detached: each records itself when it has started.
        wait_until(lambda: len(opened(opener_log)) >= len(expected), 10, "three xdg-open launches",
                   lambda: opened(opener_log))
        # Detached launches start in any order.
        check(sorted(opened(opener_log)) == sorted(expected),
              f"xdg-open was started with {opened(opener_log)}, expected {expected}")
    results.run("opener (xdg-open)", opener_launched)

    step("autostart-enabled")

    def autostart_entry_written():
        check(os.path.isfile(autostart_entry), f"{autostart_entry} is missing after enable")
        with open(autostart_entry) as f:
            text = f.read()
        lines = text.splitlines()
        check(lines[0] == "[Desktop Entry]", f"the entry starts with {lines[0]!r}")
        check("Type=Application" in lines, f"the entry has no Type=Application:\n{text}")
        exec_lines = [line for line in lines if line.startswith("Exec=")]
        check(exec_lines == ["Exec=" + os.path.realpath(binary)],
              f"the entry's Exec lines are {exec_lines}, expected the shell's own path")
    results.run("autostart (entry)", autostart_entry_written)
    server.cue("autostart-inspected")
    step("autostart-disabled")
    results.run("autostart.disable (entry)",
                lambda: check(not os.path.exists(autostart_entry), f"{autostart_entry} is left after disable"))

    step("popup-shown")

    def popup_on_screen():
        # The call resolves once the menu is asked for; what counts is the menu on screen.
        wait_until(lambda: popup_windows(desktop), 10, "the popped-up menu on screen")
        desktop.run(["xdotool", "key", "Escape"])
        wait_until(lambda: not popup_windows(desktop), 10, "the popped-up menu to close on Escape")
    results.run("menu.popup (on screen)", popup_on_screen)
    server.cue("popup-closed")

    step("trays-ready")
    page_owner = {}

    def page_tray_on_bus():
        owner = wait_until(lambda: find_object_owner(desktop, TRAY_PATH + "/Menu"), 10, f"an owner of {TRAY_PATH}")
        page_owner["tray"] = owner
        title = variant_text(dbus_property(desktop, owner, TRAY_PATH, "org.kde.StatusNotifierItem", "Title"))
        check(title == "e2e tray", f"the page's tray icon has the title {title!r}")
        items = menu_items(desktop, owner, TRAY_PATH + "/Menu")
        # The layout lists the submenu's items after it; the separator has no label.
        check(list(items) == ["Open", "Pinned", "More", "Nested"], f"the page's tray menu shows {list(items)}")
        menu_click(desktop, owner, TRAY_PATH + "/Menu", items["Open"])
        menu_click(desktop, owner, TRAY_PATH + "/Menu", items["Pinned"])
    results.run("tray (bus)", page_tray_on_bus)

    def channel_tray_clicked():
        owner = wait_until(lambda: find_object_owner(desktop, CHANNEL_TRAY_PATH + "/Menu"), 10,
                           f"an owner of {CHANNEL_TRAY_PATH}")
        items = menu_items(desktop, owner, CHANNEL_TRAY_PATH + "/Menu")
        check(list(items) == ["Direct", "Large", "Small"], f"the channel tray menu shows {list(items)}")
        for label in ("Direct", "Large", "Small"):
            menu_click(desktop, owner, CHANNEL_TRAY_PATH + "/Menu", items[label])
    results.run("channel (bus)", channel_tray_clicked)

    step("tray-changed")

    def tray_changed_on_bus():
        owner = page_owner.get("tray")
        check(owner is not None, "the page's tray icon was never on the bus")
        title = variant_text(dbus_property(desktop, owner, TRAY_PATH, "org.kde.StatusNotifierItem", "Title"))
        check(title == "e2e tray, changed", f"after setTooltip the page's tray icon has the title {title!r}")
    results.run("tray.changes (bus)", tray_changed_on_bus)
    server.cue("tray-inspected")

    step("trays-removed")

    def trays_gone():
        for path in (TRAY_PATH, CHANNEL_TRAY_PATH):
            wait_until(lambda: find_object_owner(desktop, path + "/Menu") is None, 10, f"{path} to leave the bus")
    results.run("tray.remove (bus)", trays_gone)

    shortcut = step("shortcut-registered")
    if shortcut.get("registered"):
        def press():
            # What a user's key press is to the X server: press and release of each key.
            desktop.run(["xdotool", "key", "ctrl+shift+k"])
        results.run("globalShortcut (key press)", press)

    step("oauth-listening")

    def second_launch():
        launch = subprocess.run([binary, CALLBACK_URL], env=desktop.env, capture_output=True, text=True, timeout=20)
        check(launch.returncode == 0,
              f"the second launch ended with {launch.returncode}: {launch.stderr.strip()[-500:]}")
    results.run("oauth (second launch)", second_launch)

    step("done")


def judge(results):
    expected_names = set(PAGE_CHECKS)
    missing = [name for name in PAGE_CHECKS if name not in results.rows]
    failures = []
    width = max(len(name) for name in results.rows) if results.rows else 10
    for name, (ok, detail) in results.rows.items():
        reason = EXPECTED_FAILURES.get(name)
        if ok and reason:
            verdict = "XPASS"
            failures.append(f"{name} passed but is marked as expected to fail ({reason}); remove the mark")
        elif ok:
            verdict = "PASS"
        elif reason:
            verdict = "XFAIL"
            detail = f"{detail} [expected: {reason}]"
        else:
            verdict = "FAIL"
            failures.append(f"{name}: {detail}")
        if name not in expected_names and " (" not in name:
            failures.append(f"{name} is not a known check")
        print(f"{verdict:5}  {name:<{width}}  {detail}")
    for name in missing:
        print(f"{'MISS':5}  {name:<{width}}  not reported")
        failures.append(f"{name} was not reported")
    if failures:
        raise TestFailure("; ".join(failures))


if __name__ == "__main__":
    main(scenario)
