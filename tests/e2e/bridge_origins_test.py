"""Calls stay with the page that made them, in real WebKit, across a navigation to
another origin in the same web view:

- channel data parked for the hosted page cannot be fetched by the page of another
  origin that replaced it ("data not found" for every identifier it tries);
- a listen call and a channel the hosted page sent just before it left, processed
  only once the other page has loaded, belong to the hosted page: no event of that
  listener and no message of that channel reaches the other page, although it
  answers every handler identifier the shell hands it.

The shell is the e2e test program channel_shell.cpp: its "hold_workers" command keeps
every worker busy until the line "release" on its standard input, which the test
sends once the other page is ready. The event comes from a second launch with a
`tenquill://` link.

Usage: bridge_origins_test.py TEST_SHELL_BINARY
"""

from harness import ShellProcess, check, main, session

LINK = "tenquill://origins/check"


def scenario(args):
    routes = {"/": ("origins/index.html", {}), "/other.html": ("origins/other.html", {})}
    with session([args[0]], name="test shell", routes=routes) as s:
        leaving = s.server.wait_for_report("leaving", 30, process=s.shell)
        check(leaving["first"] == {"resolved": None} and leaving["hold"] == {"resolved": None},
              f"the hosted page's stream and hold: {leaving}")
        check(leaving["marker"] == {"rejected": "data not found"}, f"the marker fetch: {leaving['marker']}")

        arrived = s.server.wait_for_report("arrived", 30, process=s.shell)
        check(arrived["href"] == "http://localhost:47615/other.html", f"the other page is at {arrived['href']}")
        taken = {int(id): outcome for id, outcome in arrived["taken"].items()}
        check(all(outcome == {"rejected": "data not found"} for outcome in taken.values()),
              f"the other page took channel data parked for the hosted page: {taken}")

        s.shell.send("release")
        with ShellProcess(s.desktop, [args[0], LINK], name="second launch") as launch:
            status = launch.wait_exit(15)
            check(status == 0, f"the second launch {launch.describe_exit(status)}: {launch.stderr_tail()}")
        s.server.cue("emitted")
        seen = s.server.wait_for_report("seen", 30, process=s.shell)
        check(seen["seen"] == [], f"the other page received what was meant for the hosted page: {seen['seen']}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
