"""Answers on the reply channel stay with the document that asked, in real WebKit,
across a reload of the same page: three calls a worker answers, handed on before the
page reloads but answered only after the reloaded page is ready, never reach it,
although it has handlers waiting under the very identifiers they would answer. A call
the reloaded page makes itself, answered the same way, reaches it.

The shell is the e2e test program channel_shell.cpp: its "hold_workers" command keeps
every worker busy until the line "release" on its standard input.

Usage: reply_channel_reload_test.py TEST_SHELL_BINARY
"""

from harness import check, main, session

FOUR_BYTES = {"resolved": {"ArrayBuffer": [0, 1, 2, 3]}}


def scenario(args):
    with session([args[0]], name="test shell", routes={"/": ("reply_channel_reload.html", {})}) as s:
        leaving = s.server.wait_for_report("reloading", 30, process=s.shell)
        check(leaving["hold"] == {"resolved": None} and leaving["version"] == {"resolved": "0.1.0"},
              f"the first load's hold and version calls: {leaving}")
        check(leaving["kept"] >= 6, f"the first load kept {leaving['kept']} identifiers")
        reloaded = s.server.wait_for_report("reloaded", 30, process=s.shell)
        check(len(reloaded["identifiers"]) == 6, f"the reloaded page waits under {reloaded['identifiers']}")

        s.shell.send("release")
        s.server.cue("released")
        after = s.server.wait_for_report("after", 30, process=s.shell)
        check(after["own"] == FOUR_BYTES, f"the reloaded page's own call: {after['own']}")
        check(after["transports"] == ["reply channel"], f"the reloaded page's calls went over {after['transports']}")
        check(after["stray"] == [], f"answers owed to the first load reached the reloaded page: {after['stray']}")
        check(after["warnings"] == [] and after["errors"] == [],
              f"console warnings {after['warnings']}, errors {after['errors']}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
