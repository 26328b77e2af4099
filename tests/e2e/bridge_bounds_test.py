"""What one page can make the shell hold, in real WebKit. The page sends requests on
the "ipc" scheme by hand:

- a body of exactly the bridge's limit is taken, and one byte more is refused with
  413 and the limit's text, before any command runs;
- a wrong key is found from the headers, before the body: a body that does not
  parse gets no answer at all instead of the JSON reader's error;
- a wrong-key request the page leaves open is held only for a while: the flood
  below pushes it out, and it is answered late with 204, no body and no outcome;
- a call its caller may not make is refused from its headers: three bodies of 64 MiB
  (far over the limit) get "Command {} not allowed by ACL", not the limit's 413, and
  the shell's memory comes back to within 64 MiB of where it was once they are
  answered; a wrong-key request with such a body is answered late at once, not held;
- a flood of wrong-key requests that the page starts and aborts in rounds leaves the
  shell's resident memory where it was. Measured: the shell process's VmRSS after one
  warm-up round and after the remaining rounds; the bound is generous (a held request
  costs the engine about 11 KiB, so 19,000 of them held would add some 200 MiB).

The shell is the e2e test program channel_shell.cpp, whose bridge takes bodies of at
most 1 MiB, so that the limit can be crossed without hundreds of megabytes.

Usage: bridge_bounds_test.py TEST_SHELL_BINARY
"""

import time

from harness import check, main, session, wait_until

LIMIT = 1 << 20
ROUNDS = 20
PER_ROUND = 1000
GROWTH_BOUND_KIB = 64 * 1024
LARGE_BODY = 64 << 20
RELEASE_DEADLINE = 20  # seconds for the engine to hand back the refused bodies


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS line")


def scenario(args):
    facts = {"limit": LIMIT, "rounds": ROUNDS, "perRound": PER_ROUND, "largeBody": LARGE_BODY}
    with session([args[0]], name="test shell", routes={"/": ("bridge_bounds.html", {})}, facts=facts) as s:
        warmed = s.server.wait_for_report("warmed", 60, process=s.shell)
        before = resident_kib(s.shell.process.pid)
        s.server.cue("measured-before")
        bodies = warmed["bodies"]
        check(bodies["atLimit"]["status"] == 200 and bodies["atLimit"]["outcome"] == "ok",
              f"a body of exactly the limit: {bodies['atLimit']}")
        check(bodies["overLimit"] == {"status": 413, "outcome": None,
                                      "body": f"the request body is larger than {LIMIT} bytes"},
              f"a body one byte over the limit: {bodies['overLimit']}")
        check(bodies["wrongKeyBadJson"] == {"answered": False},
              f"a wrong key with a body that does not parse was answered: {bodies['wrongKeyBadJson']}")

        flooded = s.server.wait_for_report("flooded", 120, process=s.shell)
        after = resident_kib(s.shell.process.pid)
        growth = after - before
        print(f"resident memory of the shell: {before} KiB after the warm-up round, {after} KiB after "
              f"{(ROUNDS - 1) * PER_ROUND} more aborted wrong-key requests ({growth:+d} KiB)")
        check(flooded["early"] == {"status": 204, "outcome": None, "body": ""},
              f"the wrong-key request left open: {flooded['early']}")
        check(growth < GROWTH_BOUND_KIB,
              f"the flood grew the shell by {growth} KiB ({before} to {after} KiB), bound {GROWTH_BOUND_KIB} KiB")

        start = resident_kib(s.shell.process.pid)
        s.server.cue("large")
        large = s.server.wait_for_report("large", 120, process=s.shell)
        refusal = {"status": 200, "outcome": "error", "body": '"Command plugin:opener|open_path not allowed by ACL"'}
        for index, refused in enumerate(large["refused"]):
            check(refused == refusal, f"refused call {index} with a body of {LARGE_BODY} bytes: {refused}")
        check(large["wrongKeyLarge"] == {"status": 204, "outcome": None, "body": ""},
              f"a wrong key with a body of {LARGE_BODY} bytes: {large['wrongKeyLarge']}")
        answered = time.monotonic()
        wait_until(lambda: resident_kib(s.shell.process.pid) - start < GROWTH_BOUND_KIB, RELEASE_DEADLINE,
                   "the shell's memory to come back after the refused bodies",
                   lambda: f"{resident_kib(s.shell.process.pid)} KiB against {start} KiB before them")
        print(f"resident memory of the shell: {start} KiB before four posts of {LARGE_BODY} bytes, back within "
              f"{GROWTH_BOUND_KIB} KiB {time.monotonic() - answered:.2f} s after their answers")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
