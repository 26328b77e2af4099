"""Answers on the reply channel stay with the document that asked, in real WebKit,
across a reload of the same page: three calls a worker answers, handed on before the
page reloads but answered only after the reloaded page is ready, never reach it,
although it has handlers waiting under the very identifiers they would answer. A call
the reloaded page makes itself, answered the same way, reaches it.

The shell is the e2e test program channel_shell.cpp: its "hold_workers" command keeps
every worker busy until the line "release" on its standard input.

Usage: reply_channel_reload_test.py TEST_SHELL_BINARY
"""

from harness import Desktop, PageServer, ShellProcess, check, main

FOUR_BYTES = {"resolved": {"ArrayBuffer": [0, 1, 2, 3]}}


def scenario(args):
    with Desktop() as desktop, PageServer(routes={"/": ("reply_channel_reload.html", {})}) as server:
        shell = ShellProcess(desktop, [args[0]], name="test shell")
        try:
            leaving = server.wait_for_report("reloading", 30, process=shell)
            check(leaving["hold"] == {"resolved": None} and leaving["version"] == {"resolved": "0.1.0"},
                  f"the first load's hold and version calls: {leaving}")
            check(leaving["kept"] >= 6, f"the first load kept {leaving['kept']} identifiers")
            reloaded = server.wait_for_report("reloaded", 30, process=shell)
            check(len(reloaded["identifiers"]) == 6, f"the reloaded page waits under {reloaded['identifiers']}")

            shell.send("release")
            server.cue("released")
            after = server.wait_for_report("after", 30, process=shell)
            check(after["own"] == FOUR_BYTES, f"the reloaded page's own call: {after['own']}")
            check(after["transports"] == ["reply channel"], f"the reloaded page's calls went over {after['transports']}")
            check(after["stray"] == [], f"answers owed to the first load reached the reloaded page: {after['stray']}")
            check(after["warnings"] == [] and after["errors"] == [],
                  f"console warnings {after['warnings']}, errors {after['errors']}")
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


if __name__ == "__main__":
    main(scenario)
