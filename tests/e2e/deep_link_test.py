"""Deep links through real tenquill processes and a real page.

second-launch: with the window hidden, a second launch carrying a `tenquill://` link
ends with status 0, brings the window forward and the page receives one
"oauth://callback" whose payload is the argument byte for byte; two links give two
events in argument order; an upper-case scheme and other arguments are skipped while
the window still comes forward. "plugin:deep-link|get_current" is null before, and
stays null: links of second launches are not stored.

first-launch: a first launch started with `tenquill://` links gets them as one
open-URLs delivery once its loop runs, before the page exists: after loading, the
page reads them, parsed and normalised, from get_current; a later second launch
reaches the listening page and leaves that list alone.

Usage: deep_link_test.py TENQUILL_BINARY second-launch|first-launch
"""

from harness import (Desktop, PageServer, ShellProcess, check, main, send_close_request, viewable_windows,
                     wait_until)

ROUTES = {"/": ("deep_link.html", {})}
# A space, a non-ASCII letter, an upper-case host and an escape a parser would touch.
LINK = "tenquill://Auth/callback?code=a b&state=é%7e#frag"
TWO_LINKS = ["tenquill://auth/one?code=1", "tenquill://auth/two?code=2"]
SENTINEL = "tenquill://sentinel"


class Session:
    def __init__(self, desktop, server, binary, shell):
        self.desktop, self.server, self.binary, self.shell = desktop, server, binary, shell
        self.launches = 0

    def window(self):
        return wait_until(lambda: viewable_windows(self.desktop, "tenquill"), 15, "the tenquill window on screen",
                          lambda: self.shell.stderr_tail())[0]

    def hide(self):
        send_close_request(self.desktop, self.window())
        wait_until(lambda: not viewable_windows(self.desktop, "tenquill"), 10, "the window to be hidden")

    def second_launch(self, arguments):
        self.launches += 1
        launch = ShellProcess(self.desktop, [self.binary] + arguments, name=f"second launch {self.launches}")
        try:
            status = launch.wait_exit(15)
            check(status == 0, f"the second launch {arguments} {launch.describe_exit(status)}: {launch.stderr_tail()}")
        finally:
            launch.stop()
        self.shell.check_alive(f"the second launch {arguments} to be handled")

    def events(self, count):
        """The page's first `count` events in the order the page received them."""
        self.server.wait_for_report("deep-link-event", 20, where=lambda r: r["seq"] == count - 1, process=self.shell)
        return sorted(self.server.reports_of("deep-link-event"), key=lambda r: r["seq"])


def second_launch(session, listening):
    check(listening["current"] == {"resolved": None}, f"get_current before any link: {listening['current']}")
    callback_id = listening["callbackId"]

    session.hide()
    session.second_launch([LINK])
    session.window()
    events = session.events(1)

    session.hide()
    session.second_launch(TWO_LINKS)
    session.window()
    session.events(3)

    session.hide()
    session.second_launch(["TENQUILL://auth/upper", "https://example.test/x", "--flag", "tenquill:/one-slash"])
    session.window()
    # A link after the skipped ones: everything the page received before it is all
    # that the skipped arguments could have produced.
    session.second_launch([SENTINEL])
    events = session.events(4)

    expected = [LINK] + TWO_LINKS + [SENTINEL]
    seen = [(e["event"], e["payload"], e["id"]) for e in events]
    check(seen == [("oauth://callback", link, callback_id) for link in expected],
          f"events {seen}, expected one oauth://callback per link in order: {expected}")
    for event in events:
        check(event["current"] == {"resolved": None}, f"get_current after {event['payload']}: {event['current']}")


def first_launch(session, listening):
    # Parsed and re-serialised by the intake; "--verbose" is not a link.
    delivered = ["tenquill://auth/callback?code=A%20B", "tenquill://second/path"]
    check(listening["current"] == {"resolved": delivered},
          f"get_current after load: {listening['current']}, expected the one delivery {delivered}")
    check(session.server.reports_of("deep-link-event") == [],
          f"the page was not listening yet, but received {session.server.reports_of('deep-link-event')}")

    session.hide()
    session.second_launch([SENTINEL])
    session.window()
    events = session.events(1)
    check([(e["event"], e["payload"]) for e in events] == [("oauth://callback", SENTINEL)],
          f"events after a second launch: {events}")
    check(events[0]["current"] == {"resolved": delivered}, f"get_current after a second launch: {events[0]['current']}")


SCENARIOS = {
    "second-launch": ([], second_launch),
    "first-launch": (["tenquill://auth/callback?code=A B", "--verbose", "tenquill://second/path"], first_launch),
}


def scenario(args):
    binary, name = args
    arguments, body = SCENARIOS[name]
    with Desktop() as desktop, PageServer(routes=ROUTES) as server:
        shell = ShellProcess(desktop, [binary] + arguments, name="tenquill")
        try:
            listening = server.wait_for_report("listening", 40, process=shell)
            check(listening["errors"] == [], f"console errors: {listening['errors']}")
            session = Session(desktop, server, binary, shell)
            session.window()
            body(session, listening)
            failures = server.reports_of("page-failure")
            check(not failures, f"the page failed: {failures}")
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


if __name__ == "__main__":
    main(scenario)
