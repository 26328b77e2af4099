"""What is meant for the hosted page reaches its document alone, in real WebKit.

The hosted page (on 127.0.0.1) listens to both link events, then goes to a page of
another origin (localhost). That page fills the event table with every identifier the
hosted page could have listened with, and starts navigations that its server redirects
to the hosted origin; while each redirected request is held, the web view's address
already names the hosted origin, and a second launch brings a link; then the page stops
the navigation. The links never reach the other origin's page: they wait, and once the
hosted page is back and listens again, it receives each of them exactly once, in order.
A frame of the other origin inside the hosted page, holding the key its origin saw as a
top page, then posts to every message channel a frame could reach: nothing runs (launch
at login stays off, no forged link reaches the hosted page).

Usage: redirect_delivery_test.py TENQUILL_BINARY
"""

import os
import threading
import time

from harness import ShellProcess, check, main, session, wait_until

ROUNDS = 3
LINKS = [f"tenquill://auth/callback?code={n}" for n in range(ROUNDS)]
HOSTED = "http://127.0.0.1:47615/"
HOLD_MS = 4000  # how long the other origin's page lets each redirected navigation run


class HeldRequests:
    """The redirected requests to the hosted origin, each held until released."""

    def __init__(self):
        self.started = []
        self.release = threading.Event()
        self.condition = threading.Condition()

    def answer(self, query):
        with self.condition:
            self.started.append(query.get("round"))
            self.condition.notify_all()
        self.release.wait(20)
        return {"held": True}


def scenario(args):
    binary = args[0]
    held = HeldRequests()
    stolen = {}

    def on_report(report):
        if report.get("kind") == "attacker-ready":
            stolen["key"] = report.get("key")

    server_args = dict(
        index="redirect/hosted.html",
        facts={"rounds": ROUNDS, "holdMs": HOLD_MS},
        redirects={"/bounce": HOSTED + "held"},
        computed={"/held": held.answer, "/stolen-key": lambda query: {"key": stolen.get("key")}},
        on_report=on_report,
    )
    with session([binary], **server_args) as s:
        try:
            s.server.wait_for_report("hosted-listening", 30, where=lambda r: r["visit"] == "first", process=s.shell)
            s.server.cue("leave")
            ready = s.server.wait_for_report("attacker-ready", 30, process=s.shell)
            check(isinstance(ready["key"], str) and len(ready["key"]) == 20,
                  f"the other origin's top page did not see the key, so the frame test proves nothing: {ready}")

            for round_number, link in enumerate(LINKS):
                # The redirected request is held: the view's address is the hosted page's now,
                # while the other origin's document still runs.
                wait_until(lambda: len(held.started) > round_number, 20, f"the redirect of round {round_number}",
                           lambda: s.shell.stderr_tail())
                with ShellProcess(s.desktop, [binary, link], name=f"second launch {round_number}") as launch:
                    status = launch.wait_exit(15)
                    check(status == 0, f"the second launch {link} {launch.describe_exit(status)}")
                s.server.wait_for_report("stopped", 20, where=lambda r, n=round_number: r["round"] == n,
                                         process=s.shell)
            held.release.set()

            s.server.wait_for_report("hosted-listening", 30, where=lambda r: r["visit"] == "return", process=s.shell)

            def returned_events():
                return [r for r in s.server.reports_of("hosted-event") if r["visit"] == "return"]

            wait_until(lambda: len(returned_events()) >= 2 * ROUNDS, 20, "the held links on the hosted page's return",
                       lambda: f"{s.server.reports_of('hosted-event')} {s.shell.stderr_tail()}")
            frame = s.server.wait_for_report("frame", 30, process=s.shell)
            check(frame["hasKey"], f"the frame had no key: {frame}")
            time.sleep(1.0)  # what the frame posted has had its time to run

            captured = s.server.reports_of("captured")
            check(not captured, f"the other origin's page received what was meant for the hosted page: {captured}")
            events = sorted(returned_events(), key=lambda e: e["seq"])
            callbacks = [e["payload"] for e in events if e["event"] == "oauth://callback"]
            check(callbacks == LINKS, f"the hosted page's links, once each and in order: {callbacks}")
            deliveries = [e["payload"] for e in events if e["event"] == "deep-link://new-url"]
            check(deliveries == [[link] for link in LINKS], f"the hosted page's intake deliveries: {deliveries}")
            first = [e for e in s.server.reports_of("hosted-event") if e["visit"] == "first"]
            check(not first, f"the hosted page's first document received links after it left: {first}")
            check(not os.path.exists(os.path.join(s.desktop.env["HOME"], ".config/autostart/tenquill.desktop")),
                  "the frame's enable wrote the autostart entry")
            failures = s.server.reports_of("page-failure")
            check(not failures, f"a page failed: {failures}")
            s.shell.check_alive("the frame's posts")
        finally:
            held.release.set()


if __name__ == "__main__":
    main(scenario)
