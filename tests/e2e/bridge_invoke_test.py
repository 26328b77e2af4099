"""The page side of the bridge in real WebKit, on the scheme transport, through the
tenquill binary: what `invoke` hands to the "ipc" scheme for each kind of payload
(none, a Map, a nested Uint8Array, an ArrayBuffer, an object that serialises itself),
a command identifier that needs percent-encoding decoded exactly once, the page's own
request headers beside the bridge's (which win) and refused ones, replies of
each form reaching the promise, two listeners of one event each seeing their own id,
an emit without payload delivering null, a large payload of awkward characters
reaching its listener unchanged, and a reload: messages of a channel made by
the old page only warn in the new one, which keeps working.

Usage: bridge_invoke_test.py TENQUILL_BINARY
"""

from harness import check, main, session

BYTES_PAYLOAD_TEXT = "command join expected a value for key paths but the IPC call used a bytes payload"
ODD_COMMAND = "plugin:app|vér sion/%41?#&+"
NO_CALLBACK = "[Tenquill] No callback exists for id {}. This can happen when the page was reloaded while a native " \
              "operation was still running."

# name: (request the page made, or None to skip; outcome)
ROWS = {
    "no payload": ({"url": "ipc://localhost/plugin%3Aevent%7Cemit", "method": "POST", "contentType": "application/json",
                    "channelId": None, "body": "{}"},
                   {"rejected": "command emit missing required key event"}),
    "Map": ({"contentType": "application/json", "body": '{"paths":["a","b"]}'}, {"resolved": "a/b"}),
    "nested Uint8Array": ({"contentType": "application/json",
                           "body": '{"rgba":[1,2,3,4,250,251,252,253],"width":2,"height":1}'}, None),
    "bytes reply": (None, {"resolved": {"ArrayBuffer": [1, 2, 3, 4, 250, 251, 252, 253]}}),
    "ArrayBuffer": ({"contentType": "application/octet-stream", "body": {"ArrayBuffer": [1, 2, 3]}},
                    {"rejected": BYTES_PAYLOAD_TEXT}),
    "nested to-ipc key": ({"body": '{"paths":["from","key"]}'}, {"resolved": "from/key"}),
    "top-level to-ipc key": ({"body": '{"paths":["top","level"]}'}, {"resolved": "top/level"}),
    "percent-encoded identifier": ({"url": "ipc://localhost/plugin%3Aapp%7Cv%C3%A9r%20sion%2F%2541%3F%23%26%2B"},
                                   {"rejected": f"Command {ODD_COMMAND} not allowed by ACL"}),
    "JSON reply": ({"url": "ipc://localhost/plugin%3Aapp%7Cversion"}, {"resolved": "0.1.0"}),
    "object reply": (None, {"resolved": {"width": 1280, "height": 860}}),
    "error reply": (None, {"rejected": "window not found"}),
}


def check_rows(rows):
    for name, (request, outcome) in ROWS.items():
        row = rows.get(name)
        check(row is not None, f"{name}: the page reported no row")
        if request is not None:
            seen = row["request"] or {}
            picked = {key: seen.get(key) for key in request}
            check(picked == request, f"{name}: the page sent {picked}, expected {request}")
        if outcome is not None:
            check(row["outcome"] == outcome, f"{name}: the call settled with {row['outcome']}, expected {outcome}")
    rid = rows["nested Uint8Array"]["outcome"].get("resolved")
    check(isinstance(rid, int), f"nested Uint8Array: image|new settled with {rows['nested Uint8Array']['outcome']}")


def check_page_headers(rows):
    for name, value in (("page header record", "record"), ("page Headers object", "object")):
        row = rows.get(name)
        check(row is not None, f"{name}: the page reported no row")
        headers = (row["request"] or {}).get("headers") or {}
        check(headers.get("x-page") == value, f"{name}: the page's own header was sent as {headers.get('x-page')!r}")
        check(headers.get("content-type") == "application/json",
              f"{name}: the content type was sent as {headers.get('content-type')!r}")
        check(headers.get("tenquill-callback") not in (None, "7") and headers.get("tenquill-error") not in (None, "8"),
              f"{name}: the callback headers were sent as {headers}")
        check(row["outcome"] == {"resolved": "0.1.0"}, f"{name}: the call settled with {row['outcome']}")
    check(rows["page header record"]["request"]["headers"].get("x-empty") == "",
          f"an empty page header was sent as {rows['page header record']['request']['headers']}")
    for name in ("page header refused", "page header name refused"):
        row = rows.get(name)
        check(row is not None and row["request"] is None and "rejected" in row["outcome"],
              f"{name}: expected a rejected call that never reached fetch, got {row}")
    after = rows["JSON reply"]["request"] or {}
    check(after.get("url", "").startswith("ipc:"), f"the call after the refused headers went {after}")


def check_events(events):
    check("failure" not in events, f"events: {events.get('failure')}")
    two = events["two listeners"]
    first, second = two["ids"]
    check(isinstance(first, int) and isinstance(second, int) and first != second, f"listen answered ids {two['ids']}")
    for index, received in enumerate(two["received"]):
        expected = {"id": two["ids"][index], "event": "e2e/two-listeners", "payload": {"n": 1}}
        check(received == expected, f"listener {index + 1} received {received}, expected {expected}")
    bare = events["emit without payload"]
    check(bare == {"hasPayload": True, "payload": None}, f"an emit without payload delivered {bare}")
    large = events["large payload"]
    check(large["sentLength"] > 10240, f"the large payload is only {large['sentLength']} characters")
    check(large["same"] is True, "the large payload reached its listener changed")


def scenario(args):
    with session([args[0]], routes={"/": ("bridge_invoke.html", {})}) as s:
        results = s.server.wait_for_report("invoke-results", 40, process=s.shell)
        check_rows(results["rows"])
        check_page_headers(results["rows"])
        check_events(results["events"])
        check(results["errors"] == [], f"console errors: {results['errors']}")
        check(results["warnings"] == [], f"console warnings on the scheme transport: {results['warnings']}")

        armed = s.server.wait_for_report("armed", 15, process=s.shell)
        check(armed["registered"] == {"resolved": None}, f"register answered {armed['registered']}")
        s.desktop.run(["xdotool", "key", "shift+super+k"])
        before = s.server.wait_for_report("channel-before-reload", 20, process=s.shell)
        check("failure" not in before, f"before the reload: {before.get('failure')}; got {before['messages']}")
        states = [(m["index"], m["message"]["shortcut"], m["message"]["state"]) for m in before["messages"]]
        check(states == [(0, "shift+super+KeyK", "Pressed"), (1, "shift+super+KeyK", "Released")],
              f"channel messages before the reload: {before['messages']}")

        reloaded = s.server.wait_for_report("reloaded", 20, process=s.shell)
        check(reloaded["callbacks"] == 0, f"the reloaded page starts with {reloaded['callbacks']} callbacks")
        s.desktop.run(["xdotool", "key", "shift+super+k"])
        after = s.server.wait_for_report("after-reload", 40, process=s.shell)
        warning = NO_CALLBACK.format(armed["handler"])
        check(after["warnings"] == [warning, warning],
              f"warnings after the reload: {after['warnings']}, expected two of {warning!r}")
        check(after["errors"] == [], f"errors after the reload: {after['errors']}")
        check(after["version"] == {"resolved": "0.1.0"}, f"a call after the reload settled with {after['version']}")
        check(len(s.server.reports_of("invoke-results")) == 1, "the first page ran more than once")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
