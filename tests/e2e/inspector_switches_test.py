"""The engine's inspector stays closed to other processes: the tenquill binary started
with WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER naming loopback ports
loads its page, and then nothing listens on either port, and none of the engine's
processes (started after the shell cleared them) has either variable.

Usage: inspector_switches_test.py TENQUILL_BINARY
"""

import os
import socket

from harness import check, descendants, main, session, wait_until

VARIABLES = ("WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    with socket.socket() as client:
        try:
            client.connect(("127.0.0.1", port))
        except ConnectionRefusedError:
            return False
        return True


def environment_and_name(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            names = [item.split(b"=", 1)[0].decode(errors="replace") for item in f.read().split(b"\0") if item]
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return names, os.path.basename(f.read().split(b"\0")[0].decode(errors="replace"))
    except OSError:
        return None, None


def scenario(args):
    ports = {name: free_port() for name in VARIABLES}
    with session([args[0]], env={name: f"127.0.0.1:{port}" for name, port in ports.items()}) as s:
        s.server.wait_for_report("loaded", 30, process=s.shell)
        # The page has loaded: the web context, which starts the inspector servers it
        # is told of, and its web process exist.
        wait_until(lambda: s.shell.check_alive("the engine's processes") or
                   any(environment_and_name(pid)[1] == "WebKitWebProcess"
                       for pid in descendants(s.shell.process.pid)),
                   10, "the engine's web process")
        for name, port in ports.items():
            check(not listening(port), f"something listens on 127.0.0.1:{port}, the port {name} named")
        # The shell's own /proc entry keeps the environment it was started with: its
        # children show what it handed on.
        for pid in descendants(s.shell.process.pid):
            names, command = environment_and_name(pid)
            kept = [name for name in VARIABLES if names is not None and name in names]
            check(not kept, f"{command} ({pid}) was started with {kept}")
        s.shell.check_alive("the end of the test")


if __name__ == "__main__":
    main(scenario)
