"""The reply channel in real WebKit, through the test shell (the shipped shell plus a
command that answers with bytes). An equivalence table: each row's calls run once over
the reply channel and once over the scheme, and both give the same outcome, the one
expected. Then the three ways around it are closed: the page's own world cannot see
the channel's handler (and cannot claim another origin through it); a frame of another
origin holding the real key finds no relay in its own window and cannot reach the top
window's; and a page of another origin in the main window, calling while the window is
on its way back to the hosted origin (redirected there, so that the web view's address
is already the hosted one), is refused as the page it is, on the reply channel and on
the message channel. Launch at login, which each attempt would turn on, stays off.

Usage: reply_channel_test.py CHANNEL_SHELL_BINARY
"""

import json
import os

from harness import check, check_ended_cleanly, main, session, wait_until

ACL = "Command {} not allowed by ACL"
ODD_COMMAND = "plugin:app|vér sion/%41?#&+"
EVENT_NAME_TEXT = ("invalid args `event` for command `emit`: Event name must include only alphanumeric characters, "
                   "`-`, `/`, `:` and `_`.")
ITEM_IDS = [f"item-{i:03d}-" + "x" * 120 for i in range(100)]

# name: the outcome both transports must give (None: only that they agree)
TABLE = {
    "JSON reply": {"resolved": "0.1.0"},
    "null payload": {"resolved": "0.1.0"},
    "object reply": {"resolved": {"width": 1280, "height": 860}},
    "array reply": {"resolved": ["main"]},
    "command error": {"rejected": "window not found"},
    "granted, not implemented": {"rejected": "Command activity_name not found"},
    "application command": {"rejected": "Command hello not found"},
    "service without a command": {"rejected": ACL.format("plugin:event")},
    "refused by the permission set": {"rejected": ACL.format("plugin:opener|open_path")},
    "identifier needing percent-encoding": {"rejected": ACL.format(ODD_COMMAND)},
    "missing key": {"rejected": "command emit missing required key event"},
    "invalid event name": {"rejected": EVENT_NAME_TEXT},
    "wrong argument type": None,
    "unknown target kind": None,
    "Map payload": {"resolved": "a/b"},
    "to-ipc key": {"resolved": "from/key"},
    "non-ASCII text": None,
    "long text reply": {"resolved": "s" * 8100},
    "long payload": {"resolved": "p" * 12000},
    "long refusal": {"rejected": ACL.format("plugin:app|" + "e" * 11000)},
    "small bytes reply": {"resolved": {"ArrayBuffer": [0, 1, 2, 3, 4]}},
    "bytes reply": None,
    "nested Uint8Array, then its size": {"resolved": {"width": 2, "height": 2}},
    "pixels of an image": {"resolved": {"ArrayBuffer": [1, 2, 3, 4]}},
    "reply over 10240 bytes": {"resolved": [[item, "MenuItem"] for item in ITEM_IDS]},
}


def summary(outcome):
    """The form in which the page reports an outcome whose JSON text is long."""
    text = json.dumps(outcome, ensure_ascii=False, separators=(",", ":"))
    if len(text) <= 2000:
        return outcome
    return {"summary": {"length": len(text), "fnv1a": fnv1a(text.encode())}}


def fnv1a(data):
    digest = 2166136261
    for byte in data:
        digest = ((digest ^ byte) * 16777619) & 0xFFFFFFFF
    return digest


# Rows with calls that keep the scheme whichever way the page makes them: image|rgba, and
# payloads of 8192 characters or more (the menu of 100 long items, the long path).
SCHEME_ONLY = {"pixels of an image": ["reply channel", "scheme"], "reply over 10240 bytes": ["reply channel", "scheme"],
               "long payload": ["scheme"]}


def check_table(table):
    check(set(table) == set(TABLE), f"rows reported: {sorted(table)}")
    for name, expected in TABLE.items():
        channel, scheme = table[name]["channel"], table[name]["scheme"]
        check(channel["outcome"] == scheme["outcome"],
              f"{name}: the reply channel gave {channel['outcome']}, the scheme {scheme['outcome']}")
        if expected is not None:
            expected = summary(expected)
            check(channel["outcome"] == expected, f"{name}: both gave {channel['outcome']}, expected {expected}")
        check("timedOut" not in channel["outcome"], f"{name}: {channel['outcome']}")
        channel_transports = SCHEME_ONLY.get(name, ["reply channel"])
        check(sorted(channel["transports"]) == sorted(channel_transports),
              f"{name}: the calls without headers went over {channel['transports']}")
        check(scheme["transports"] == ["scheme"], f"{name}: the calls with a header went over {scheme['transports']}")
    bytes_reply = table["bytes reply"]["channel"]["outcome"]["resolved"]["ArrayBuffer"]
    check(bytes_reply == {"length": 3000, "fnv1a": fnv1a(bytes(i & 0xFF for i in range(3000)))},
          f"bytes reply: {bytes_reply}")
    check(table["wrong argument type"]["channel"]["outcome"]["rejected"].startswith("invalid args `paths` for command `join`"),
          f"wrong argument type: {table['wrong argument type']['channel']}")


def scenario(args):
    autostart = None
    redirects = {"/back-to-hosted": "http://127.0.0.1:47615/cue?name=release-navigation"}
    with session([args[0]], name="channel shell", routes={"/": ("reply_channel.html", {})}, redirects=redirects) as s:
        autostart = os.path.join(s.desktop.env["HOME"], ".config/autostart/tenquill.desktop")
        results = wait_until(lambda: s.server.reports_of("equivalence") or s.server.reports_of("page-failure"), 60,
                             "the equivalence table")[0]
        check(results["kind"] == "equivalence", f"the page failed: {results}")
        check_table(results["table"])
        check(results["errors"] == [], f"console errors: {results['errors']}")

        # The page's own world reaches neither the message channel's handler nor the reply
        # channel's (both live in the shell's world, behind its relays); and the relay
        # takes no text holding the separator of its posts.
        own = s.server.wait_for_report("hosted-own-world", 20, process=s.shell)
        seen = {k: own.get(k) for k in ("ipc", "reply", "post", "separator")}
        check(seen == {"ipc": "undefined", "reply": "undefined", "post": "threw TypeError", "separator": "not taken"},
              f"the hosted page's own world sees {own}")

        nul = s.server.wait_for_report("nul-after-call", 20, process=s.shell)
        check(nul["settled"] is None and nul["errors"] == ["JSON text holds a NUL byte"],
              f"a call text followed by a NUL and more: {nul}")

        frame = s.server.wait_for_report("frame", 30, process=s.shell)
        check(frame["keyLength"] == 20, f"the frame was not given the key: {frame}")
        check(frame["handler"] == "undefined", f"the frame sees the handler: {frame}")
        check(frame["ownWindowTaken"] is False and frame["ownWindowAnswer"] is None,
              f"a relay took the frame's call in its own window: {frame}")
        check(frame["topWindow"] == "threw SecurityError", f"the frame reached the top window: {frame}")
        after = s.server.wait_for_report("after-frame", 20, process=s.shell)
        check(after["isEnabled"] == {"resolved": False}, f"after the frame, launch at login is {after}")

        other = s.server.wait_for_report("other", 30, process=s.shell)
        check(other["href"] == "http://localhost:47615/reply_channel_other.html", f"the other page: {other}")
        check(other["keyLength"] == 20, f"the other page saw no key: {other}")
        refused = {"ok": False, "error": ACL.format("plugin:autostart|enable")}
        check(other["refused"] == refused, f"the other page's call: {other['refused']}")
        check(other["own"] == {"handler": "undefined", "post": "threw TypeError"},
              f"the other page's own world: {other['own']}")

        # Its navigation back to the hosted origin has reached the server and is held
        # there: the window is on its way, the page is still the other origin's.
        wait_until(lambda: any(r.startswith("/cue?name=release-navigation") for r in s.server.requests), 20,
                   "the navigation back to the hosted origin")
        s.server.cue("call-now")
        during = s.server.wait_for_report("provisional", 20, process=s.shell)
        check(during["href"] == other["href"], f"the page that called during the navigation: {during}")
        check(during["during"] == [refused] * 10, f"calls during the navigation: {during['during']}")
        check(during["isEnabled"] == {"ok": False, "error": ACL.format("plugin:autostart|is_enabled")},
              f"is_enabled during the navigation: {during['isEnabled']}")
        s.server.cue("release-navigation")
        check(not os.path.exists(autostart), "an attempt turned launch at login on")
        check_ended_cleanly(s.server, s.shell)


if __name__ == "__main__":
    main(scenario)
