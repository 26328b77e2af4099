"""The desktop backend's web view facilities in real WebKit, through the probe
program: document-start scripts (order, frame scope), the custom scheme with an
asynchronous answer, the "ipc" message handler, evaluation from another thread, two
web views sharing one scheme, the launch's links delivered once after ready, X11
hot keys (press and release, a key another client holds, a duplicate, a key X lacks),
the window, monitor and cursor getters and show/hide asked from another thread, and an
answer that comes after its web view was destroyed.

Usage: webview_facilities_test.py PROBE_BINARY
"""

from harness import (PAGE_ORIGIN, TestFailure, check, foreign_key_grab, main, send_close_request, session,
                     viewable_windows, wait_until)

LABELS = ("probe", "probe-b")
LAUNCH_ARGUMENTS = ["tenquill://auth/callback?code=42", "--verbose", "https://example.test/not-ours",
                    "TENQUILL://Upper/Case"]
BIG_BODY_LENGTH = 1024 * 1024 + 17
X_SHIFT, X_MOD4 = 1 << 0, 1 << 6
# The answers: granted, taken (held already, here or by another client), and invalid
# for a key the keyboard cannot produce.
HOT_KEY_ROWS = (("shift+super+m", "none"), ("shift+super+k", "taken"), ("shift+super+m again", "taken"),
                ("function key", "invalid"))


def header(event, name):
    values = [value for key, value in event["headers"] if key.lower() == name.lower()]
    return values[0] if values else None


def scenario(args):
    probe_binary = args[0]
    with session() as s:
        s.hold(foreign_key_grab(s.desktop, "k", X_SHIFT | X_MOD4))
        probe = s.start([probe_binary, PAGE_ORIGIN + "/probe.html"] + LAUNCH_ARGUMENTS, name="probe")
        try:
            probe.wait_for_event("ready", 20)
            for label in LABELS:
                page = s.server.wait_for_report("probe-page", 40, where=lambda r: r.get("label") == label,
                                                process=probe)
                check(not page["failures"], f"page of {label}: " + "; ".join(page["failures"]))
                frame = s.server.wait_for_report("probe-frame", 10, where=lambda r: r.get("parent") == label,
                                                 process=probe)
                saw = frame["saw"]
                check(saw["order"] == ["start-all-2"],
                      f"iframe of {label} ran document-start scripts {saw['order']}, expected only the all-frames one")
                check(saw["ipc"] == "undefined", f"iframe of {label} got the main-frame-only window.ipc ({saw['ipc']})")
            check_hot_keys(s.desktop, probe)
            check_state_from_another_thread(s.desktop, probe)
            check_late_answer_after_the_view_is_gone(s.desktop, probe)
            probe.send("quit")
            status = probe.wait_exit(15)
            check(status == 0, f"probe {probe.describe_exit(status)}; stderr:\n{probe.stderr_tail()}")
            check_native_side(probe)
        except TestFailure as failure:
            # What the probe said and logged up to the failure, for a failure seen once in many runs.
            raise TestFailure(f"{failure}\nprobe events: {[e.get('event') for e in probe.events]}\n"
                              f"probe stderr:\n{probe.stderr_tail(60)}") from None


def check_hot_keys(desktop, probe):
    for name, expected in HOT_KEY_ROWS:
        row = probe.wait_for_event("hot_key_registered", 5, where=lambda e: e["name"] == name)
        check(row["refusal"] == expected, f"registering {name} answered {row['refusal']}, expected {expected}")
    desktop.run(["xdotool", "key", "shift+super+m"])
    probe.wait_for_event("hot_key", 10, where=lambda e: e["id"] == 1 and e["state"] == "released")
    presses = [(e["id"], e["state"]) for e in probe.events if e["event"] == "hot_key"]
    check(presses == [(1, "pressed"), (1, "released")], f"hot key events {presses} for one shift+super+m")


def state_after(probe, command):
    """Sends `command` (if any), then asks for the state, and returns that report."""
    if command:
        probe.send(command)
        done = probe.wait_for_event("done", 10, where=lambda e: e["command"] == command)
        check(done["ok"], f"{command} failed in the probe")
    start = len(probe.events)
    probe.send("state")
    return probe.wait_for_event("state", 10, after=start)


def check_state_from_another_thread(desktop, probe):
    desktop.run(["xdotool", "mousemove", "100", "200"])
    state = state_after(probe, None)
    screen = {"size": [1920, 1080], "position": [0, 0], "scale_factor": 1}
    monitors = [{k: m[k] for k in screen} for m in state.get("monitors", [])]
    check(monitors == [screen], f"monitors {state.get('monitors')}")
    check({k: state.get("primary", {}).get(k) for k in screen} == screen, f"primary monitor {state.get('primary')}")
    check(state.get("cursor") == [100, 200], f"cursor at {state.get('cursor')}, expected [100, 200]")
    for label in LABELS:
        window = state["windows"].get(label)
        check(window is not None, f"no state for window {label}: {list(state['windows'])}")
        expected = {"title": f"tenquill probe {label}", "visible": True, "minimized": False, "inner_size": [640, 480],
                    "scale_factor": 1}
        seen = {k: window[k] for k in expected}
        check(seen == expected, f"state of {label}: {seen}, expected {expected}")
        check(window["monitor"] is not None and window["monitor"]["size"] == [1920, 1080],
              f"monitor of {label}: {window['monitor']}")
        check(window["webview"] == {"url": f"{PAGE_ORIGIN}/probe.html?label={label}", "size": [640, 480]},
              f"web view of {label}: {window['webview']}")

    # Hidden and shown again, asked from the input thread.
    title = "tenquill probe probe-b"
    hidden = state_after(probe, "hide probe-b")
    check(hidden["windows"]["probe-b"]["visible"] is False, "probe-b still reports visible after hide")
    wait_until(lambda: not viewable_windows(desktop, title), 10, "probe-b to be unmapped")
    shown = state_after(probe, "show probe-b")
    check(shown["windows"]["probe-b"]["visible"] is True, "probe-b does not report visible after show")
    wait_until(lambda: viewable_windows(desktop, title), 10, "probe-b to be mapped again")


def check_late_answer_after_the_view_is_gone(desktop, probe):
    probe.wait_for_event("held", 10, where=lambda e: e["view"] == "probe-b")
    window = wait_until(lambda: viewable_windows(desktop, "tenquill probe probe-b"), 10, "probe-b on screen")[0]
    send_close_request(desktop, window)
    probe.wait_for_event("window_event", 10, where=lambda e: e["label"] == "probe-b" and e["kind"] == "destroyed")
    state = state_after(probe, None)
    check(list(state["windows"]) == ["probe"], f"windows after probe-b was destroyed: {list(state['windows'])}")
    start = len(probe.events)
    probe.send("release")
    released = probe.wait_for_event("released", 10, after=start)
    check(released["count"] == 1, f"{released['count']} held requests answered, expected 1")
    # The late answer was dropped: the probe lives on and still answers.
    after = state_after(probe, None)
    check(list(after["windows"]) == ["probe"], f"windows after the late answer: {list(after['windows'])}")


def check_native_side(probe):
    events = probe.events
    errors = [e for e in events if e["event"] == "error"]
    check(not errors, f"the probe reported errors: {errors}")

    # What reached the scheme handler, one row per page and call.
    for label in LABELS:
        for call, content_type, length in (("small", "application/json", None),
                                           ("big", "application/octet-stream", BIG_BODY_LENGTH)):
            name = f"{label}/{call}"
            seen = [e for e in events if e["event"] == "scheme" and header(e, "X-Probe-Call") == call
                    and e["view"] == label]
            check(len(seen) == 1, f"{name}: expected one request at the scheme handler, got {len(seen)}")
            request = seen[0]
            check(request["method"] == "POST", f"{name}: method {request['method']}")
            check(request["path"] == "/plugin%3Aprobe%7Cecho", f"{name}: path {request['path']!r} (still encoded)")
            check(request["url"] == "ipc://localhost/plugin%3Aprobe%7Cecho", f"{name}: url {request['url']!r}")
            check(header(request, "Origin") == PAGE_ORIGIN, f"{name}: Origin header {header(request, 'Origin')!r}")
            check(header(request, "Content-Type") == content_type,
                  f"{name}: Content-Type header {header(request, 'Content-Type')!r}")
            if length is None:
                check(request["body"] == '{"hello":"wörld","label":"%s"}' % label, f"{name}: body {request['body']!r}")
            else:
                check(request["body_length"] == length, f"{name}: body of {request['body_length']} bytes, not {length}")

    # What reached the message handler, with the page's URL.
    for label in LABELS:
        url = f"{PAGE_ORIGIN}/probe.html?label={label}"
        hello = [e for e in events if e["event"] == "ipc" and e["message"] == '{"kind":"hello","label":"%s"}' % label]
        check(len(hello) == 1, f"{label}: expected one posted message, got {[e for e in events if e['event'] == 'ipc']}")
        check(hello[0]["url"] == url, f"{label}: message arrived with page URL {hello[0]['url']!r}, not {url!r}")

    # The launch's links of the declared scheme, once, after ready.
    names = [e["event"] for e in events]
    deliveries = [e for e in events if e["event"] == "open_urls"]
    check(len(deliveries) == 1, f"expected one open-URLs delivery, got {len(deliveries)}")
    check(deliveries[0]["urls"] == ["tenquill://auth/callback?code=42", "TENQUILL://Upper/Case"],
          f"open-URLs delivered {deliveries[0]['urls']}")
    check(names.index("ready") < names.index("open_urls"), f"open-URLs came before ready: {names}")


if __name__ == "__main__":
    main(scenario)
