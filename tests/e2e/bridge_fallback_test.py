"""The message-channel fallback in real WebKit, through the tenquill binary: a page
whose Content-Security-Policy (`connect-src 'self'`) blocks the "ipc" scheme warns
once, even with several calls in flight when the scheme first fails, and completes
those and every later call over the message channel: JSON, bytes (as numbers) and
error replies, replies over 10240 bytes (an array, a long text and a long error, each
handed to the page as text and parsed once), listening and an emit without payload. The page's calls
carry a request header, which keeps them on the scheme; a JSON call without one goes
over the reply channel, which the rule does not block.

Usage: bridge_fallback_test.py TENQUILL_BINARY
"""

from harness import check, main, session

CSP = {"Content-Security-Policy": "connect-src 'self'"}
FALLBACK_WARNING = "[Tenquill] The ipc custom scheme failed; the bridge uses the message channel from now on."

FIRST = [{"resolved": "0.1.0"}, {"resolved": {"width": 1280, "height": 860}}, {"rejected": "window not found"}]
LATER = {
    "Map": {"resolved": "a/b"},
    # Over the message channel bytes travel as a list of numbers.
    "bytes reply": {"resolved": [9, 8, 7, 6]},
    "error reply": {"rejected": "window not found"},
}


def scenario(args):
    with session([args[0]], routes={"/": ("bridge_fallback.html", CSP)}) as s:
        results = s.server.wait_for_report("fallback-results", 40, process=s.shell)
        for index, (seen, expected) in enumerate(zip(results["first"], FIRST)):
            check(seen == expected, f"first call {index + 1} settled with {seen}, expected {expected}")

        warnings = [w for w in results["warnings"] if w.startswith(FALLBACK_WARNING)]
        check(len(warnings) == 1, f"{len(warnings)} fallback warnings, expected one: {results['warnings']}")
        check(results["requestsAfterFirst"] == 3,
              f"{results['requestsAfterFirst']} scheme requests for the first three calls")
        check(results["requestsAtEnd"] == 3,
              f"later calls tried the scheme again: {results['requestsAtEnd'] - 3} more requests")

        check(results["replyChannel"] == {"outcome": {"resolved": "0.1.0"}, "schemeRequests": 0},
              f"a JSON call without headers: {results['replyChannel']}")
        for name, expected in LATER.items():
            check(results["later"][name] == expected, f"{name}: settled with {results['later'][name]}, expected {expected}")
        check(isinstance(results["later"]["nested Uint8Array"].get("resolved"), int),
              f"image|new settled with {results['later']['nested Uint8Array']}")

        big = results["big"]
        check(big["menu"] == "created" and big["itemsOutcome"] == "resolved",
              f"menu calls: {big['menu']}, {big['itemsOutcome']}")
        check(big["itemIdsInOrder"] and big["itemKinds"] == ["MenuItem"], f"menu items came back as {big}")
        check(big["itemsJsonLength"] > 10240, f"the items reply is only {big['itemsJsonLength']} bytes")
        check(big["parsesOfItems"] == [big["itemsJsonLength"]],
              f"the items reply was not passed through one JSON.parse of its text: {big['parsesOfItems']}")
        check(big["parsesAfterItems"] == 2,
              f"{big['parsesAfterItems']} texts went through JSON.parse after the items, expected the long text and error")
        check(big["longText"] == "intact", f"the 12000-character reply: {big['longText']}")
        check(big["longError"] == "intact", f"the long refusal: {big['longError']}")

        events = results["events"]
        check(isinstance(events["listened"].get("resolved"), int), f"listen settled with {events['listened']}")
        check(events["emitted"] == {"resolved": None}, f"emit settled with {events['emitted']}")
        check(events["delivered"] == {"hasPayload": True, "payload": None},
              f"an emit without payload delivered {events['delivered']}")
        check(results["errors"] == [], f"console errors: {results['errors']}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
