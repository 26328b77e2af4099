"""Drag regions in real WebKit, with real pointer events: a table of small DOM
fixtures, each pressed (or double-clicked) with xdotool, and the bridge calls the
shell's drag-region script made for it, seen at the page's transport. The desktop
build tells the page it runs on "linux", and a double click does what GTK's title bars
do by default: it toggles the maximized state on the second press, moved or not.

Usage: drag_regions_test.py TENQUILL_BINARY
"""

from harness import check, main, session, viewable_windows, wait_until, xwininfo

ATTRIBUTE = "data-tenquill-drag-region"
DRAG = "plugin:window|start_dragging"
MAXIMIZE = "plugin:window|internal_toggle_maximize"
DRAG_REFUSAL = f"Command {DRAG} not allowed by ACL"
BLOCK = 'style="width:100%;height:100%;padding:30px 60px"'
TARGET = 'data-target style="display:block;width:100%;height:100%"'

# name, fixture (the pressed element carries data-target), gesture, the calls it makes
FIXTURES = (
    ("a marked element drags", f'<div {ATTRIBUTE} {TARGET}></div>', "press", [DRAG]),
    ('"true" on the element drags', f'<div {ATTRIBUTE}="true" {TARGET}></div>', "press", [DRAG]),
    ("a child of a marked element does not drag",
     f'<div {ATTRIBUTE} {BLOCK}><span {TARGET}></span></div>', "press", []),
    ('a child of "deep" drags', f'<div {ATTRIBUTE}="deep" {BLOCK}><span {TARGET}></span></div>', "press", [DRAG]),
    ('a button inside "deep" does not drag',
     f'<div {ATTRIBUTE}="deep" {BLOCK}><button {TARGET}>button</button></div>', "press", []),
    ('a button inside "deep" with the attribute drags',
     f'<div {ATTRIBUTE}="deep" {BLOCK}><button {ATTRIBUTE} {TARGET}>button</button></div>', "press", [DRAG]),
    ('a role="button" inside "deep" does not drag',
     f'<div {ATTRIBUTE}="deep" {BLOCK}><div role="button" {TARGET}></div></div>', "press", []),
    ('tabindex="-1" inside "deep" is not clickable and drags',
     f'<div {ATTRIBUTE}="deep" {BLOCK}><div tabindex="-1" {TARGET}></div></div>', "press", [DRAG]),
    ('"false" does not drag itself', f'<div {ATTRIBUTE}="false" {TARGET}></div>', "press", []),
    ('"false" inside "deep" blocks the ancestor',
     f'<div {ATTRIBUTE}="deep" {BLOCK}><div {ATTRIBUTE}="false" {TARGET}></div></div>', "press", []),
    ('a child of "false" inside "deep" does not drag',
     f'<div {ATTRIBUTE}="deep" {BLOCK}><div {ATTRIBUTE}="false" style="width:100%;height:100%;padding:10px">'
     f'<span {TARGET}></span></div></div>', "press", []),
    ("a double click maximizes", f'<div {ATTRIBUTE}="deep" {TARGET}></div>', "double click",
     [DRAG, MAXIMIZE]),
    ("a double click maximizes on its press, whatever the pointer does before the release",
     f'<div {ATTRIBUTE}="deep" {TARGET}></div>', "double click, moved", [DRAG, MAXIMIZE]),
    ('a double click on a button inside "deep" does nothing',
     f'<div {ATTRIBUTE}="deep" {BLOCK}><button {TARGET}>button</button></div>', "double click", []),
)

GESTURES = {
    "press": ["click", "1"],
    # One xdotool run keeps the two presses well inside the double-click time.
    "double click": ["click", "--repeat", "2", "--delay", "60", "1"],
    "double click, moved": ["click", "1", "mousedown", "1", "mousemove_relative", "--sync", "12", "0", "mouseup", "1"],
}


def scenario(args):
    documents = {"/fixtures.json": [{"name": name, "html": html} for name, html, _, _ in FIXTURES]}
    with session([args[0]], index="drag_regions.html", documents=documents) as s:
        layout = s.server.wait_for_report("fixtures", 30, process=s.shell)
        check("error" not in layout, f"the page could not build its fixtures: {layout.get('error')}")
        check(layout["osName"] == "linux", f"the page scripts run with the OS name {layout['osName']!r}")
        window = wait_until(lambda: viewable_windows(s.desktop, "tenquill"), 10, "a viewable window named tenquill")[0]
        wait_until(lambda: xwininfo(s.desktop, window)["Map State"] == "IsViewable", 10, "the window to be viewable")
        targets = {target["name"]: target for target in layout["targets"]}
        fence = layout["fence"]

        failures = []
        for name, _, gesture, expected in FIXTURES:
            target = targets[name]
            before = len(s.server.reports_of("gesture"))
            s.desktop.run(["xdotool", "mousemove", "--window", str(window), "--sync", str(target["x"]),
                           str(target["y"])] + GESTURES[gesture] +
                        ["mousemove", "--window", str(window), "--sync", str(fence["x"]), str(fence["y"]),
                         "click", "1"])
            seen = s.server.wait_for_next_report("gesture", before, 10, process=s.shell)
            if seen["case"] != name:
                failures.append(f"{name}: the {gesture} landed on {seen['case']!r}")
                continue
            commands = [call["command"] for call in seen["calls"]]
            if commands != expected:
                failures.append(f"{name}: {gesture} made the calls {commands}, expected {expected}")
                continue
            for call in seen["calls"]:
                reply = call["reply"]
                if call["command"] == DRAG and reply != {"ok": False, "value": DRAG_REFUSAL}:
                    failures.append(f"{name}: start_dragging was answered {reply}, expected the refusal")
                if call["command"] == MAXIMIZE and reply != {"ok": True, "value": None}:
                    failures.append(f"{name}: internal_toggle_maximize was answered {reply}")
        check(not failures, "drag-region fixtures failed:\n  " + "\n  ".join(failures))
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
