"""Deep links through real tenquill processes and a real page.

second-launch: with the window hidden, a second launch carrying a `tenquill://` link
ends with status 0, brings the window forward and the page receives one
"oauth://callback" whose payload is the argument byte for byte; two links give two
events in argument order; an upper-case scheme and other arguments are not relayed
while the window still comes forward. On this desktop a running shell receives links
only as second launches, so each launch's links of the scheme are also one intake
delivery: one "deep-link://new-url" with the parsed links, after which
"plugin:deep-link|get_current" yields them. get_current is null before the first.

first-launch: a first launch started with `tenquill://` links gets them as one
open-URLs delivery once its loop runs, before the page exists: after loading, the
page reads them, parsed and normalised, from get_current; a later second launch
reaches the listening page and replaces that list.

Usage: deep_link_test.py TENQUILL_BINARY second-launch|first-launch
"""

from harness import (ShellProcess, check, check_ended_cleanly, main, send_close_request, session, viewable_windows,
                     wait_until)

ROUTES = {"/": ("deep_link.html", {})}
# A space, a non-ASCII letter, an upper-case host and an escape a parser would touch.
LINK = "tenquill://Auth/callback?code=a b&state=é%7e#frag"
TWO_LINKS = ["tenquill://auth/one?code=1", "tenquill://auth/two?code=2"]
SENTINEL = "tenquill://sentinel"


class LinkScenario:
    """The running shell and what a scenario does to it: hide its window, launch again, read the page's events."""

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
        with ShellProcess(self.desktop, [self.binary] + arguments, name=f"second launch {self.launches}") as launch:
            status = launch.wait_exit(15)
            check(status == 0, f"the second launch {arguments} {launch.describe_exit(status)}: {launch.stderr_tail()}")
        self.shell.check_alive(f"the second launch {arguments} to be handled")

    def events(self, count):
        """The page's events, at least `count`, in the order the page received them."""
        return self.server.wait_for_numbered_reports("deep-link-event", count, 20, process=self.shell)


def by_event(events):
    """The payloads of "oauth://callback" and of "deep-link://new-url", each in order."""
    callbacks = [e["payload"] for e in events if e["event"] == "oauth://callback"]
    deliveries = [e["payload"] for e in events if e["event"] == "deep-link://new-url"]
    return callbacks, deliveries


def second_launch(links, listening):
    check(listening["current"] == {"resolved": None}, f"get_current before any link: {listening['current']}")
    callback_id, announcement_id = listening["callbackId"], listening["announcementId"]

    links.hide()
    links.second_launch([LINK])
    links.window()
    links.events(2)

    links.hide()
    links.second_launch(TWO_LINKS)
    links.window()
    links.events(5)

    links.hide()
    links.second_launch(["TENQUILL://auth/upper", "https://example.test/x", "--flag", "tenquill:/one-slash"])
    links.window()
    links.events(6)
    # A link after the others: everything the page received before it is all that the
    # launches before could have produced.
    links.second_launch([SENTINEL])
    events = links.events(8)

    callbacks, deliveries = by_event(events)
    expected_callbacks = [LINK] + TWO_LINKS + [SENTINEL]
    check(callbacks == expected_callbacks,
          f"oauth://callback payloads {callbacks}, expected one per link, unchanged, in order: {expected_callbacks}")
    # Parsed by the intake: the space and the non-ASCII letter are escaped; the scheme
    # is matched in any case and lowered.
    expected_deliveries = [["tenquill://Auth/callback?code=a%20b&state=%C3%A9%7e#frag"], TWO_LINKS,
                           ["tenquill://auth/upper", "tenquill:/one-slash"], [SENTINEL]]
    check(deliveries == expected_deliveries,
          f"deep-link://new-url payloads {deliveries}, expected one per launch with links: {expected_deliveries}")
    ids = {(e["event"], e["id"]) for e in events}
    check(ids == {("oauth://callback", callback_id), ("deep-link://new-url", announcement_id)},
          f"events reached listeners {ids}")
    last = [e for e in events if e["event"] == "deep-link://new-url"][-1]
    check(last["current"] == {"resolved": [SENTINEL]}, f"get_current after the last delivery: {last['current']}")


def first_launch(links, listening):
    # Parsed and re-serialised by the intake; "--verbose" is not a link.
    delivered = ["tenquill://auth/callback?code=A%20B", "tenquill://second/path"]
    check(listening["current"] == {"resolved": delivered},
          f"get_current after load: {listening['current']}, expected the one delivery {delivered}")
    check(links.server.reports_of("deep-link-event") == [],
          f"the page was not listening yet, but received {links.server.reports_of('deep-link-event')}")

    links.hide()
    links.second_launch([SENTINEL])
    links.window()
    events = links.events(2)
    check(by_event(events) == ([SENTINEL], [[SENTINEL]]), f"events after a second launch: {events}")
    last = [e for e in events if e["event"] == "deep-link://new-url"][-1]
    check(last["current"] == {"resolved": [SENTINEL]}, f"get_current after a second launch: {last['current']}")


SCENARIOS = {
    "second-launch": ([], second_launch),
    "first-launch": (["tenquill://auth/callback?code=A B", "--verbose", "tenquill://second/path"], first_launch),
}


def scenario(args):
    binary, name = args
    arguments, body = SCENARIOS[name]
    with session([binary] + arguments, routes=ROUTES) as s:
        listening = s.server.wait_for_report("listening", 40, process=s.shell)
        check(listening["errors"] == [], f"console errors: {listening['errors']}")
        links = LinkScenario(s.desktop, s.server, binary, s.shell)
        links.window()
        body(links, listening)
        check_ended_cleanly(s.server, s.shell)


if __name__ == "__main__":
    main(scenario)
