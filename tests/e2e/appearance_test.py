"""The desktop's colour scheme when the portal starts after the shell, as at a login
where the shell is launched at login: the shell starts on a bus without the portal
(and does not start it), the page reads "light"; the portal's Settings interface then
appears (settings_portal.py, telling dark) and the page gets one theme event "dark";
each change of the setting that changes the theme is one event, and a change to the
value already in force is none.

Usage: appearance_test.py TENQUILL_BINARY
"""

import os
import sys

from harness import ShellProcess, check, main, session, wait_until

SETTINGS_PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings_portal.py")
DARK, LIGHT = 1, 2


def scenario(args):
    with session([args[0]], index="appearance.html") as s:
        listening = s.server.wait_for_report("listening", 30, process=s.shell)
        check(listening["theme"] == "light", f"without a portal the page reads the theme {listening['theme']!r}")

        portal = s.hold(ShellProcess(s.desktop, [sys.executable, SETTINGS_PORTAL, str(DARK)], name="settings-portal"))
        portal.wait_for_event("ready", 10)

        def themes():
            return [report["payload"] for report in s.server.numbered_reports("theme-event")]

        wait_until(lambda: themes() == ["dark"], 15, "the theme event of the portal that started late",
                   lambda: f"theme events: {themes()}; {s.shell.stderr_tail()}")
        check(any(e.get("event") == "read" for e in portal.events), "the shell read the setting")

        for value in (LIGHT, LIGHT, DARK):
            seen = len(portal.events)
            portal.send('{"color-scheme": %d}' % value)
            portal.wait_for_event("done", 10, after=seen)
        wait_until(lambda: len(themes()) >= 3, 15, "the theme events of the changes",
                   lambda: f"theme events: {themes()}")
        # A doubled "light" would have come before the final "dark".
        check(themes() == ["dark", "light", "dark"], f"the theme events were {themes()}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
