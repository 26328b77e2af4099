"""The page's view of its windows, and printing, in real WebKit: `window.print()`
is the shell's and rejects with the refusal of the ungranted print command;
"plugin:window|get_all_windows" and "plugin:webview|get_all_webviews" answer for
`main`.

Usage: page_queries_test.py TENQUILL_BINARY
"""

from harness import Desktop, PageServer, ShellProcess, check, main

EXPECTED = {
    "print": {"rejected": "Command plugin:webview|print not allowed by ACL"},
    "windows": {"resolved": ["main"]},
    "webviews": {"resolved": [{"window_label": "main", "label": "main"}]},
}


def scenario(args):
    with Desktop() as desktop, PageServer(index="page_queries.html") as server:
        shell = ShellProcess(desktop, [args[0]], name="tenquill")
        try:
            answers = server.wait_for_report("queries", 30, process=shell)
            check("error" not in answers, f"the page failed: {answers.get('error')}")
            wrong = [f"{name}: {answers.get(name)}, expected {expected}" for name, expected in EXPECTED.items()
                     if answers.get(name) != expected]
            check(not wrong, "page queries answered wrongly:\n  " + "\n  ".join(wrong))
            shell.check_alive("the end of the test")
        finally:
            shell.stop()


if __name__ == "__main__":
    main(scenario)
