"""The back and forward mouse buttons (X buttons 8 and 9) over the tenquill window, as
a mouse presses them through xdotool. Page A (served at the hosted address) links to
page B; both report every mousedown and mouseup that reaches them and every time they
are shown. B cancels the first mouseup of the back button it sees.

What it shows: a plain click still follows A's link (other buttons keep the engine's
handling); the back button gives the page a mousedown and a mouseup at the pointer,
with the button, the pressed-buttons mask, the click count, the screen position and
the modifier keys; the cancelled mouseup leaves B where it is, and the next, uncancelled
one goes back to A; the forward button goes forward to B again; a double press counts
1 then 2; and the engine itself never sees these buttons (no trusted event for them,
no navigation of its own).

Usage: mouse_buttons_test.py TENQUILL_BINARY
"""

import re

from harness import check, main, session, viewable_windows, wait_until

# Pointer positions in the view, all on both pages' target element. Presses at
# different places are never counted as one double press, whatever their timing.
POINTERS = ((200, 150), (260, 190), (320, 230))


def window_origin(desktop, window):
    text = desktop.run(["xwininfo", "-id", hex(window)])
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", text)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", text)
    check(x and y, f"no position in xwininfo:\n{text}")
    return int(x.group(1)), int(y.group(1))


class Timeline:
    """The pages' reports in the order the pages made them."""

    def __init__(self, server, shell):
        self.server = server
        self.shell = shell
        self.seen = 0

    def reports(self):
        by_seq = {r["seq"]: r for r in self.server.reports if r.get("kind") in ("shown", "mouse")}
        run = []
        while len(run) in by_seq:
            run.append(by_seq[len(run)])
        return run

    @staticmethod
    def brief(report):
        if report["kind"] == "shown":
            return (report["page"], "shown")
        return (report["page"], report["type"], report["button"], report["buttons"], report["detail"],
                report["cancelled"])

    def expect(self, what, expected, timeout=10):
        want = self.seen + len(expected)
        wait_until(lambda: self.shell.check_alive(what) or len(self.reports()) >= want, timeout,
                   f"{len(expected)} report(s) for {what}",
                   lambda: [self.brief(r) for r in self.reports()[self.seen:]])
        got = self.reports()[self.seen:want]
        check([self.brief(r) for r in got] == expected,
              f"{what}: the pages reported {[self.brief(r) for r in got]}, expected {expected}")
        self.seen = want
        return got


def scenario(args):
    with session([args[0]], index="mouse_a.html") as s:
        timeline = Timeline(s.server, s.shell)
        timeline.expect("the first load", [("A", "shown")], timeout=30)
        windows = wait_until(lambda: viewable_windows(s.desktop, "tenquill"), 10, "a viewable window named tenquill")
        origin = window_origin(s.desktop, windows[0])
        xdotool = lambda *a: s.desktop.run(["xdotool", *a])

        def move_to(pointer):
            screen = (origin[0] + pointer[0], origin[1] + pointer[1])
            xdotool("mousemove", str(screen[0]), str(screen[1]))
            return screen

        screen = move_to(POINTERS[0])

        # Button 1 is the engine's: the link is followed.
        xdotool("click", "1")
        clicked = timeline.expect("a click on the link", [("A", "mousedown", 0, 1, 1, False),
                                                          ("A", "mouseup", 0, 0, 1, False), ("B", "shown")])
        check(all(r["trusted"] for r in clicked[:2]), "the engine's own click events are not trusted events")

        # Back with Control held: B cancels this mouseup and stays.
        xdotool("keydown", "ctrl")
        xdotool("click", "8")
        xdotool("keyup", "ctrl")
        down, up = timeline.expect("back over B, cancelled", [("B", "mousedown", 3, 8, 1, False),
                                                              ("B", "mouseup", 3, 0, 1, True)])
        for report in (down, up):
            seen = {k: report[k] for k in ("clientX", "clientY", "screenX", "screenY", "ctrlKey", "shiftKey",
                                            "altKey", "metaKey", "target", "trusted")}
            expected = {"clientX": POINTERS[0][0], "clientY": POINTERS[0][1], "screenX": screen[0], "screenY": screen[1],
                        "ctrlKey": True, "shiftKey": False, "altKey": False, "metaKey": False,
                        "target": "target-b", "trusted": False}
            check(seen == expected, f"{report['type']} of the back button: {seen}, expected {expected}")

        # Not cancelled: back to A. Then forward to B again.
        move_to(POINTERS[1])
        xdotool("click", "8")
        timeline.expect("back over B", [("B", "mousedown", 3, 8, 1, False), ("B", "mouseup", 3, 0, 1, False),
                                        ("A", "shown")])
        xdotool("click", "9")
        timeline.expect("forward over A", [("A", "mousedown", 4, 16, 1, False), ("A", "mouseup", 4, 0, 1, False),
                                           ("B", "shown")])

        # A double press counts 1 then 2; forward on the last page goes nowhere.
        move_to(POINTERS[2])
        xdotool("click", "--repeat", "2", "--delay", "100", "9")
        timeline.expect("a double press of forward over B",
                        [("B", "mousedown", 4, 16, 1, False), ("B", "mouseup", 4, 0, 1, False),
                         ("B", "mousedown", 4, 16, 2, False), ("B", "mouseup", 4, 0, 2, False)])
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
