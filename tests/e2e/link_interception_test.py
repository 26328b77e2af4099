"""The opener's link interception in real WebKit, with real clicks and modifier keys
from xdotool: a click on a target "_blank" web link is prevented and sent to
"plugin:opener|open_url" with the address in its normalised form, which reaches
`xdg-open` (a recording stand-in first on the shell's PATH) while the page stays;
Ctrl or Shift intercepts a link without a target; Meta or Alt keeps any link with the
web view (Meta through a dispatched click, see `synthetic`); "javascript:" and "file:"
links are left alone; a plain link navigates.

Usage: link_interception_test.py TENQUILL_BINARY
"""

from harness import (PAGE_ORIGIN, check, install_recording_tool, main, session, viewable_windows, wait_until,
                     xwininfo)

OPEN_URL = "plugin:opener|open_url"
ELSEWHERE = "https://example.com/elsewhere"

# name, href, target, modifiers held, the address opened (None: not intercepted)
LINKS = (
    ('"_blank" web link', "HTTPS://Example.COM:443/a/../docs?q=1#top", "_blank", [], "https://example.com/docs?q=1#top"),
    ('"_blank" mail link', "mailto:someone@example.com", "_blank", [], "mailto:someone@example.com"),
    ("Ctrl on a link without target", "https://example.com/ctrl", None, ["ctrl"], "https://example.com/ctrl"),
    ("Shift on a link without target", "https://example.com/shift", None, ["shift"], "https://example.com/shift"),
    ('Alt on a "_blank" link', ELSEWHERE, "_blank", ["alt"], None),
    ('Alt with Ctrl on a link without target', ELSEWHERE, None, ["alt", "ctrl"], None),
    ('Meta on a "_blank" link', ELSEWHERE, "_blank", ["meta"], None),
    ('Meta with Ctrl on a link without target', ELSEWHERE, None, ["meta", "ctrl"], None),
    ('"_blank" javascript: link', "javascript:void(0)", "_blank", [], None),
    ('"_blank" file: link', "file:///etc/hostname", "_blank", [], None),
)
NAVIGATING = ("a link without target", "/landed.html?from=link", None, [], None)

KEY_OF_MODIFIER = {"ctrl": "ctrl", "shift": "shift", "alt": "alt"}


def synthetic(modifiers):
    """The DOM event's modifier flags for a row that real input cannot produce: WebKitGTK
    reports Meta only for GDK's virtual Meta modifier, which X11 button events never
    carry, so a Meta row clicks a trigger that dispatches the click with the flags."""
    if "meta" not in modifiers:
        return None
    return {f"{name}Key": True for name in modifiers}


def click(desktop, window, anchor, modifiers):
    keys = [] if synthetic(modifiers) else [KEY_OF_MODIFIER[name] for name in modifiers]
    command = ["xdotool", "mousemove", "--window", str(window), "--sync", str(anchor["x"]), str(anchor["y"])]
    for key in keys:
        command += ["keydown", key]
    command += ["click", "1"]
    for key in reversed(keys):
        command += ["keyup", key]
    desktop.run(command)


def scenario(args):
    rows = LINKS + (NAVIGATING,)
    documents = {"/links.json": [{"name": name, "href": href, "target": target, "navigates": name == NAVIGATING[0],
                                  "synthetic": synthetic(modifiers)} for name, href, target, modifiers, _ in rows]}
    with session(index="links.html", documents=documents) as s:
        opened = install_recording_tool(s.desktop, "xdg-open")
        s.start([args[0]])
        layout = s.server.wait_for_report("links", 30, process=s.shell)
        check("error" not in layout, f"the page could not build its links: {layout.get('error')}")
        load_id = s.server.reports_of("loaded")[0]["loadId"]
        window = wait_until(lambda: viewable_windows(s.desktop, "tenquill"), 10, "a viewable window named tenquill")[0]
        wait_until(lambda: xwininfo(s.desktop, window)["Map State"] == "IsViewable", 10, "the window to be viewable")
        anchors = {anchor["name"]: anchor for anchor in layout["anchors"]}

        failures = []
        for name, _, _, modifiers, expected in LINKS:
            before = len(s.server.reports_of("link-click"))
            click(s.desktop, window, anchors[name], modifiers)
            seen = s.server.wait_for_next_report("link-click", before, 10, process=s.shell)
            held = set(modifiers)
            modifiers = {key for key, down in seen["modifiers"].items() if down}
            if seen["case"] != name or modifiers != held:
                failures.append(f"{name}: the click reached {seen['case']!r} with {sorted(modifiers)} held, "
                                f"not with {sorted(held)}")
                continue
            commands = [(call["command"], call["reply"]) for call in seen["calls"]]
            if expected is None:
                if seen["defaultPrevented"] or commands:
                    failures.append(f"{name}: intercepted (default prevented: {seen['defaultPrevented']}, "
                                    f"calls {commands}), expected the web view's own handling")
            elif not seen["defaultPrevented"] or commands != [(OPEN_URL, {"ok": True, "value": None})]:
                failures.append(f"{name}: default prevented {seen['defaultPrevented']}, calls {commands}; "
                                f"expected one successful {OPEN_URL}")
        check(not failures, "link clicks failed:\n  " + "\n  ".join(failures))

        # What the opener started, in click order, each address as one argument.
        expected_runs = [[url] for _, _, _, _, url in LINKS if url is not None]
        wait_until(lambda: len(opened()) >= len(expected_runs), 10, f"{len(expected_runs)} runs of xdg-open",
                   lambda: opened())
        check(opened() == expected_runs, f"xdg-open ran with {opened()}, expected {expected_runs}")
        check({r["loadId"] for r in s.server.reports_of("link-click")} == {load_id} and
              len(s.server.reports_of("loaded")) == 1, "the page did not stay where it was while links were opened")

        # A plain link is the web view's: the window navigates.
        name = NAVIGATING[0]
        before = len(s.server.reports_of("link-click"))
        click(s.desktop, window, anchors[name], [])
        seen = s.server.wait_for_next_report("link-click", before, 10, process=s.shell)
        check(not seen["defaultPrevented"] and not seen["calls"],
              f"{name} was intercepted: {seen['defaultPrevented']}, {seen['calls']}")
        landed = s.server.wait_for_report("landed", 10, process=s.shell)
        check(landed["href"] == PAGE_ORIGIN + "/landed.html?from=link", f"the window navigated to {landed['href']}")
        check(len(opened()) == len(expected_runs), f"xdg-open ran for the plain link: {opened()}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
