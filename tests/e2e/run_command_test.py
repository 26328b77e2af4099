"""The run command (scripts/run.sh) on a machine without a display: it starts its own
Xvfb and session bus, builds the client library and serves the example application
with it, runs the shell, names a screenshot on standard output in which the example
is visible (and which found the shell through the library, as its server reports),
keeps running, and stops everything it started when interrupted.

Here it builds into the test build folder with the test port, so that the build is
the one ctest already made.

Usage: run_command_test.py SOURCE_DIR BUILD_DIR
"""

import os
import signal
import socket
import subprocess
import tempfile
import threading

from harness import PAGE_PORT, TestFailure, check, main, wait_until

# Colours of the example application: its top bar and its page background (in the
# margin beside the panels).
EXAMPLE_PIXELS = (((640, 30), "srgb(43,34,80)", "the top bar"), ((30, 600), "srgb(246,245,251)", "the page"))
# What the example's server writes once the page, having loaded the client library,
# found the shell's bridge.
LOADED_INSIDE = "serve: the page has loaded inside the shell"


def pixel(path, x, y):
    return subprocess.run(["convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"], capture_output=True,
                          text=True, timeout=20, check=True).stdout.strip()


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), 0.5).close()
        return True
    except OSError:
        return False


def group_gone(pgid):
    try:
        os.killpg(pgid, 0)
        return False
    except ProcessLookupError:
        return True


def scenario(args):
    source, build = args
    with tempfile.TemporaryDirectory(prefix="tenquill-run-") as tmp:
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env.update({"TENQUILL_RUN_PORT": str(PAGE_PORT), "TENQUILL_RUN_BUILD_DIR": build,
                    "TENQUILL_RUN_SCREENSHOT": os.path.join(tmp, "shot.png"), "TMPDIR": tmp})
        stderr = open(os.path.join(tmp, "run.stderr"), "w+")
        run = subprocess.Popen(["bash", os.path.join(source, "scripts", "run.sh")], cwd=tmp, env=env,
                               stdout=subprocess.PIPE, stderr=stderr, text=True, start_new_session=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(run.stdout), daemon=True)
        reader.start()

        def tail():
            stderr.flush()
            stderr.seek(0)
            return "".join(stderr.readlines()[-15:])

        try:
            def named():
                if run.poll() is not None:
                    raise TestFailure(f"run.sh ended with status {run.returncode} before naming a screenshot:\n{tail()}")
                return lines[0].strip() if lines else None
            shot = wait_until(named, 150, "run.sh to name its screenshot")
            check(shot == env["TENQUILL_RUN_SCREENSHOT"], f"run.sh named {shot!r}")
            check(os.path.isfile(shot), f"the screenshot {shot} does not exist")
            size = subprocess.run(["identify", "-format", "%m %w %h", shot], capture_output=True, text=True,
                                  timeout=20, check=True).stdout
            check(size == "PNG 1280 860", f"the screenshot is {size}, not a 1280 x 860 PNG of the window")
            for (x, y), colour, what in EXAMPLE_PIXELS:
                seen = pixel(shot, x, y)
                check(seen == colour, f"{what} of the example is not visible at {x},{y}: {seen}, expected {colour}")
            stderr.flush()
            stderr.seek(0)
            log = stderr.read().splitlines()
            check(LOADED_INSIDE in log, f"the example did not report that it found the shell:\n{tail()}")
            reported = [line for line in log if line.startswith("serve: the page reports:")]
            check(not reported, "the example's panels failed: " + "; ".join(reported))
            check(run.poll() is None, "run.sh did not keep running after the screenshot")
            check(port_open(PAGE_PORT), "the example is not served while run.sh runs")

            run.send_signal(signal.SIGINT)  # what Ctrl-C delivers to the script
            try:
                status = run.wait(20)
            except subprocess.TimeoutExpired:
                raise TestFailure("run.sh did not stop within 20s of SIGINT")
            check(status == 130, f"run.sh ended with status {status} after SIGINT:\n{tail()}")
            wait_until(lambda: group_gone(run.pid), 10, "every process started by run.sh to end")
            check(not port_open(PAGE_PORT), "the example server still runs after run.sh ended")
        finally:
            if not group_gone(run.pid):
                os.killpg(run.pid, signal.SIGKILL)
            run.wait()
            stderr.close()


if __name__ == "__main__":
    main(scenario)
