"""Load on the bridge in real WebKit, through the tenquill binary: 10,000 calls put in
flight by the page at once settle with their own values, each through one of its two
handlers (no handler is left behind, no second reply finds a handler gone), first on
the reply channel, then on the scheme transport and then on the message channel. The
time each flood took is printed; it is a figure, not an assertion.

Usage: bridge_load_test.py TENQUILL_BINARY
"""

from harness import check, check_ended_cleanly, main, session

CALLS = 10000
FALLBACK_WARNING = "[Tenquill] The ipc custom scheme failed; the bridge uses the message channel from now on."
ROUTES = {"/": ("bridge_load.html", {}),
          "/scheme": ("bridge_load.html", {}),
          "/channel": ("bridge_load.html", {"Content-Security-Policy": "connect-src 'self'"})}


def check_flood(load):
    name = load["transport"]
    check(load["calls"] == CALLS, f"{name}: the page made {load['calls']} calls")
    check(load["warmUp"] == {"resolved": "0.1.0"}, f"{name}: the first call settled with {load['warmUp']}")
    check(load["outcome"] == "settled", f"{name}: {load['outcome']}")
    check(load["wrongCount"] == 0, f"{name}: {load['wrongCount']} calls settled wrongly, for example {load['wrong']}")
    check(load["callbacksLeft"] == 0, f"{name}: {load['callbacksLeft']} reply handlers were left registered")
    check(load["noCallbackWarnings"] == 0, f"{name}: {load['noCallbackWarnings']} replies found no handler")
    check(load["after"] == {"resolved": "0.1.0"}, f"{name}: the call after the flood settled with {load['after']}")
    check(load["errors"] == [], f"{name}: console errors {load['errors'][:5]}")
    expected_warnings = [FALLBACK_WARNING] if name == "message channel" else []
    seen = [w[:len(FALLBACK_WARNING)] for w in load["warnings"]]
    check(seen == expected_warnings, f"{name}: console warnings {load['warnings'][:5]}")
    print(f"{name}: {CALLS} calls in flight settled in {load['milliseconds']:.0f} ms "
          f"({load['milliseconds'] / CALLS * 1000:.1f} us per call)")


def scenario(args):
    with session([args[0]], routes=ROUTES) as s:
        for transport in ("reply channel", "scheme", "message channel"):
            load = s.server.wait_for_report("load", 110, where=lambda r: r["transport"] == transport,
                                            process=s.shell)
            check_flood(load)
        check_ended_cleanly(s.server, s.shell)


if __name__ == "__main__":
    main(scenario)
