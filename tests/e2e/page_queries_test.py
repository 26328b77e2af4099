"""The page's view of its windows, and printing, in real WebKit: `window.print()`
is the shell's and rejects with the refusal of the ungranted print command;
"plugin:window|get_all_windows" and "plugin:webview|get_all_webviews" answer for
`main`.

Usage: page_queries_test.py TENQUILL_BINARY
"""

from harness import check, main, session

EXPECTED = {
    "print": {"rejected": "Command plugin:webview|print not allowed by ACL"},
    "windows": {"resolved": ["main"]},
    "webviews": {"resolved": [{"window_label": "main", "label": "main"}]},
}


def scenario(args):
    with session([args[0]], index="page_queries.html") as s:
        answers = s.server.wait_for_report("queries", 30, process=s.shell)
        check("error" not in answers, f"the page failed: {answers.get('error')}")
        wrong = [f"{name}: {answers.get(name)}, expected {expected}" for name, expected in EXPECTED.items()
                 if answers.get(name) != expected]
        check(not wrong, "page queries answered wrongly:\n  " + "\n  ".join(wrong))
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
