"""The bridge benchmark harness: runs the shell and the bare-engine baseline
alternately under Xvfb, several rounds, on the benchmark page served from loopback,
and prints for every figure the median, minimum and maximum of each program and the
ratio shell/baseline of the medians. bench/bridge/run.sh builds and calls it.

Each round starts four processes, in alternating order: the shell (start-up, peak
RSS, invoke over the reply channel, the scheme and the message channel, payloads,
events), the shell with the channel-burst command (channels), and the baseline (all of
it, and in a process of its own the bare figures). A process
runs the steps of the plan the server hands its page, reports each result, and is
stopped when it reports "done". Every wait has a deadline.
"""

import argparse
import json
import os
import platform as host
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Desktop, PageServer, TestFailure, cpu_model, descendants, stop_process  # noqa: E402

PAGE_ROOT = os.path.join(HERE, "page")
PROCESS_DEADLINE = 300  # seconds a process may take for its whole plan

KIB = 1024
SIZES = [("1KiB", KIB), ("64KiB", 64 * KIB), ("1MiB", 1024 * KIB)]
CALLS_PER_SIZE = {KIB: 300, 64 * KIB: 100, 1024 * KIB: 10}
INVOKE_CALLS = 3000
CHANNEL_MESSAGES = 1000
CHANNEL_CASES = [("json", 8191), ("json", 8192), ("bytes", 1023), ("bytes", 1024)]
EVENT_CASES = [(1, 2000), (100, 300)]  # listeners, emits
MIB = 1024 * KIB
# label, JSON bytes, calls; the small ones show where handing the text over beats a statement
ROUND_TRIP_CASES = [("1KiB", KIB, 300), ("4KiB", 4 * KIB, 200), ("16KiB", 16 * KIB, 100), ("64KiB", 64 * KIB, 50),
                    ("256KiB", 256 * KIB, 20), ("1MiB", MIB, 10), ("10MiB", 10 * MIB, 5)]


def step(name, scenario, **args):
    return {"name": name, "scenario": scenario, "args": args}


def main_steps():
    steps = [step("invoke/reply/sequential", "invoke_sequential", calls=INVOKE_CALLS, transport="reply"),
             step("invoke/reply/in_flight", "invoke_in_flight", calls=INVOKE_CALLS, transport="reply"),
             step("invoke/scheme/sequential", "invoke_sequential", calls=INVOKE_CALLS, transport="scheme"),
             step("invoke/scheme/in_flight", "invoke_in_flight", calls=INVOKE_CALLS, transport="scheme")]
    for direction in ("json_to_shell", "bytes_to_shell", "json_to_page", "bytes_to_page"):
        for label, size in SIZES:
            steps.append(step(f"payload/{direction}/{label}", direction, size=size, calls=CALLS_PER_SIZE[size]))
    for listeners, emits in EVENT_CASES:
        steps.append(step(f"events/{listeners}_listener{'s' if listeners > 1 else ''}", "events",
                          listeners=listeners, emits=emits))
    # Last: the largest payloads leave the engine's heaps grown for whatever runs after them.
    for label, size, calls in ROUND_TRIP_CASES:
        steps.append(step(f"payload/json_round_trip_fresh/{label}", "json_round_trip", size=size, calls=calls))
    return steps


def bare_steps():
    """The baseline's raw reply path (the engine's handler with reply, posted to from the
    page's own world, no relay) and its scheme echo with the content type as its only
    header: not the same calls as the shell's, the lightest the engine carries on each
    path. Reported beside the invoke figures, against the same shell figures. A process
    of its own runs them first thing, where the shell runs its invoke figures: figures
    taken later in a process come out slower (the engine's caches and heaps have grown)."""
    return [step("bare/reply/sequential", "invoke_sequential", calls=INVOKE_CALLS, bare=True, transport="reply"),
            step("bare/reply/in_flight", "invoke_in_flight", calls=INVOKE_CALLS, bare=True, transport="reply"),
            step("bare/scheme/sequential", "invoke_sequential", calls=INVOKE_CALLS, bare=True, transport="scheme"),
            step("bare/scheme/in_flight", "invoke_in_flight", calls=INVOKE_CALLS, bare=True, transport="scheme")]


# Which shell figure each baseline-only figure is compared with.
BARE_COUNTERPARTS = {"bare/reply/sequential": "invoke/reply/sequential",
                     "bare/reply/in_flight": "invoke/reply/in_flight",
                     "bare/scheme/sequential": "invoke/scheme/sequential",
                     "bare/scheme/in_flight": "invoke/scheme/in_flight"}


def channel_steps():
    return [step(f"channel/{kind}/{size}", "channel", kind=kind, size=size, count=CHANNEL_MESSAGES)
            for kind, size in CHANNEL_CASES]


def fallback_steps():
    return [step("invoke/fallback/sequential", "invoke_sequential", calls=INVOKE_CALLS),
            step("invoke/fallback/in_flight", "invoke_in_flight", calls=INVOKE_CALLS)]


# What each process runs: the plan of its main page and of the fallback page.
PLANS = {
    "shell": {"main": {"steps": main_steps(), "next": "/fallback.html"}, "fallback": {"steps": fallback_steps()}},
    "shell-channels": {"main": {"steps": channel_steps()}},
    "baseline": {"main": {"steps": main_steps() + channel_steps(), "next": "/fallback.html"},
                 "fallback": {"steps": fallback_steps()}},
    "baseline-bare": {"main": {"steps": bare_steps()}},
}


def only_steps(plans, prefixes):
    """The plans with only the steps whose name (or, for a bare figure, whose shell
    counterpart's name) starts with one of `prefixes`."""
    def kept(step):
        return step["name"].startswith(prefixes) or BARE_COUNTERPARTS.get(step["name"], "").startswith(prefixes)
    return {program: {page: dict(plan, steps=[s for s in plan["steps"] if kept(s)]) for page, plan in pages.items()}
            for program, pages in plans.items()}


class BenchServer(PageServer):
    """Serves the page, hands out the current plan, and collects reports."""

    def __init__(self, port):
        super().__init__(port=port, root=PAGE_ROOT, computed={"/plan": self._plan_of_page},
                         # The message-channel page: the scheme is blocked, as a strict page blocks it.
                         prefix_headers={"/fallback": {"Content-Security-Policy": "connect-src 'self'"}},
                         on_report=self._stamp, what="the benchmark page")
        self.plan = None

    def _plan_of_page(self, query):
        return (self.plan or {}).get(query.get("page", "main"), {"steps": []})

    @staticmethod
    def _stamp(report):
        report["receivedEpochMs"] = time.time() * 1000

    def start(self, plan):
        with self.condition:
            self.plan = plan
            self.reports.clear()

    def wait(self, kinds, deadline, process, on_report=None):
        """Waits for a report of one of `kinds`, calling `on_report` for every report on
        the way; fails when the process ends or the deadline passes."""
        seen = 0

        def next_of_kinds():
            nonlocal seen
            while seen < len(self.reports):
                report = self.reports[seen]
                seen += 1
                if on_report:
                    on_report(report)
                if report.get("kind") in ("failed", "unreadable"):
                    raise TestFailure(f"the page failed: {report.get('message')}")
                if report.get("kind") in kinds:
                    return report
            return None

        def alive():
            if process.poll() is not None:
                raise TestFailure(f"the process ended with status {process.returncode} before the page was done")

        def seen_so_far():
            return f"reports so far: {[r.get('name') or r.get('kind') for r in self.reports]}"
        return self.wait_for(next_of_kinds, deadline - time.monotonic(), str(kinds), alive, seen_so_far)


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise TestFailure(f"no VmHWM for process {pid}")


def web_process_pss_kib(pid):
    """The proportional set size of the engine's web content processes below `pid`: what
    they hold, shared pages counted in part."""
    total = 0
    for child in descendants(pid, "WebKitWebProces"):
        try:
            with open(f"/proc/{child}/smaps_rollup") as rollup:
                total += next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
    return total


verbose = False


def run_process(desktop, server, argv, plan, log_path):
    """Runs one program on its plan; returns {figure: value} for it."""
    server.start(plan)
    figures = {}
    with open(log_path, "a") as log:
        log.write(f"--- {' '.join(argv)}\n")
        log.flush()
        started_epoch_ms = time.time() * 1000
        process = subprocess.Popen(argv, env=desktop.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        try:
            deadline = time.monotonic() + PROCESS_DEADLINE

            def record(report):
                if report.get("kind") == "startup":
                    figures["startup/load_ms"] = report["loadEpochMs"] - started_epoch_ms
                    if report.get("navigationEpochMs"):
                        figures["startup/navigation_ms"] = report["navigationEpochMs"] - started_epoch_ms
                        figures["startup/document_ms"] = report["loadEpochMs"] - report["navigationEpochMs"]
                    if report.get("firstInvokeEpochMs"):
                        figures["startup/first_invoke_ms"] = report["firstInvokeEpochMs"] - started_epoch_ms
                    figures["startup/peak_rss_mib"] = peak_rss_kib(process.pid) / 1024
                    figures["startup/web_process_pss_mib"] = web_process_pss_kib(process.pid) / 1024
                elif report.get("kind") == "result":
                    if verbose:
                        print(f"  {argv[0].rsplit('/', 1)[-1]} {report['name']}: {report['ms']:.0f} ms", file=sys.stderr)
                    figures[report["name"]] = report["ms"] * 1000 / report["count"]  # microseconds per operation

            server.wait({"done"}, deadline, process, record)
        finally:
            stop_process(process)
    return figures


class Panel:
    """A desktop panel's status-notifier watcher on the desktop's session bus, from the
    moment it owns its name until the block ends (or nothing, when `path` is None)."""

    def __init__(self, desktop, path, log_path):
        self.desktop, self.path, self.log_path = desktop, path, log_path
        self.process = None

    def __enter__(self):
        if self.path is None:
            return self
        with open(self.log_path, "a") as log:
            self.process = subprocess.Popen([self.path], env=self.desktop.env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=log, text=True, start_new_session=True)
        if self.process.stdout.readline().strip() != "ready":
            stop_process(self.process)
            raise TestFailure("the panel's status-notifier watcher did not start")
        threading.Thread(target=self.process.stdout.read, daemon=True).start()  # the registrations
        return self

    def __exit__(self, *exc):
        if self.process is not None:
            stop_process(self.process)
        return False


def run_rounds(desktop, server, programs, plans, rounds, log_path, collected):
    """Runs every program once per round, alternating the order, and collects each
    figure into `collected[side]`."""
    for round_index in range(rounds):
        order = ["shell", "shell-channels", "baseline", "baseline-bare"]
        if round_index % 2 == 1:
            order = ["baseline", "baseline-bare", "shell", "shell-channels"]
        for name in (name for name in order if name in programs):
            figures = run_process(desktop, server, programs[name], plans[name], log_path)
            if name == "shell-channels":
                figures = {k: v for k, v in figures.items() if k.startswith("channel/")}
            elif name == "baseline-bare":
                figures = {k: v for k, v in figures.items() if k.startswith("bare/")}
            side = "baseline" if name.startswith("baseline") else "shell"
            for figure, value in figures.items():
                collected[side].setdefault(figure, []).append(value)
        print(f"round {round_index + 1}/{rounds} done", file=sys.stderr, flush=True)


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "runs": len(values)}


def machine():
    return {"nproc": os.cpu_count(), "cpu": cpu_model(), "kernel": host.release()}


def unit_of(name):
    if name.endswith("_ms"):
        return "ms"
    if name.endswith("_mib"):
        return "MiB"
    return "us/op"


def format_table(results):
    lines = [f"{'figure':<34} {'unit':<6} {'shell median [min, max]':>30} {'baseline median [min, max]':>30} "
             f"{'ratio':>7}"]
    for name, entry in results.items():
        def cell(stats):
            if not stats:
                return "-"
            return f"{stats['median']:.3f} [{stats['min']:.3f}, {stats['max']:.3f}]"
        ratio = f"{entry['ratio']:.3f}" if entry.get("ratio") is not None else "-"
        lines.append(f"{name:<34} {unit_of(name):<6} {cell(entry.get('shell')):>30} {cell(entry.get('baseline')):>30} "
                     f"{ratio:>7}")
        if name.startswith(("events/", "channel/")) and entry.get("shell") and entry.get("baseline"):
            lines.append(f"{'':<34} {'/s':<6} {1e6 / entry['shell']['median']:>30.0f} "
                         f"{1e6 / entry['baseline']['median']:>30.0f}")
    return "\n".join(lines)


GOALS = [
    ("invoke/reply/sequential", "ratio", 1.15),
    ("invoke/reply/in_flight", "ratio", 1.15),
    ("invoke/scheme/sequential", "ratio", 1.10),
    ("invoke/scheme/in_flight", "ratio", 1.15),
    ("invoke/fallback/sequential", "ratio", 1.15),
    ("invoke/fallback/in_flight", "ratio", 1.15),
    ("startup/load_ms", "ratio", 1.05),
    ("startup/peak_rss_mib", "difference", 5e6 / 2**20),  # 5 MB, in MiB
    ("startup/web_process_pss_mib", "ratio", 1.05),
    ("payload/json_round_trip_fresh/1MiB", "ratio", 1.5),
    ("payload/json_round_trip_fresh/10MiB", "ratio", 1.5),
]


def check_goals(results):
    lines = []
    for name, kind, limit in GOALS:
        entry = results.get(name, {})
        if kind == "ratio":
            value = entry.get("ratio")
            shown = f"{value:.3f}x" if value is not None else "-"
            met = value is not None and value <= limit
            lines.append(f"{'met   ' if met else 'MISSED'} {name}: {shown} (goal <= {limit:.2f}x)")
        else:
            if entry.get("shell") and entry.get("baseline"):
                value = entry["shell"]["median"] - entry["baseline"]["median"]
                met = value <= limit
                lines.append(f"{'met   ' if met else 'MISSED'} {name}: baseline + {value:.2f} MiB "
                             f"(goal <= baseline + 5 MB = {limit:.2f} MiB)")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder (shell built for the port below)")
    parser.add_argument("--port", type=int, required=True, help="the port of the compiled-in hosted address")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--output", help="where to write the results as JSON")
    parser.add_argument("--verbose", action="store_true", help="print each result as it arrives")
    parser.add_argument("--no-panel", action="store_true",
                        help="run without a panel's status-notifier watcher on the session bus (the tray then falls "
                             "back to an embedded status icon)")
    parser.add_argument("--only", action="append", metavar="PREFIX",
                        help="run only the figures whose name starts with PREFIX (repeatable); start-up is always "
                             "measured")
    options = parser.parse_args()
    global verbose
    verbose = options.verbose

    programs = {
        "shell": [os.path.join(options.build, "tenquill")],
        "shell-channels": [os.path.join(options.build, "bench", "tenquill-bench-shell")],
        "baseline": [os.path.join(options.build, "bench", "tenquill-engine-baseline"),
                     f"http://127.0.0.1:{options.port}/"],
    }
    programs["baseline-bare"] = programs["baseline"]
    panel = os.path.join(options.build, "bench", "tenquill-bench-panel")
    for argv in list(programs.values()) + ([] if options.no_panel else [[panel]]):
        if not os.access(argv[0], os.X_OK):
            raise TestFailure(f"{argv[0]} is missing: build it first (bench/bridge/run.sh does)")

    plans = PLANS
    if options.only:
        plans = only_steps(PLANS, tuple(options.only))
        for name in ("shell-channels", "baseline-bare"):
            if not plans[name]["main"]["steps"]:
                del programs[name]

    collected = {"shell": {}, "baseline": {}}
    with Desktop() as desktop, BenchServer(options.port) as server:
        desktop.env["TENQUILL_LOG"] = "error"  # the benchmark measures the bridge, not logging
        log_path = os.path.join(options.build, "bench-processes.log")
        open(log_path, "w").close()
        with Panel(desktop, None if options.no_panel else panel, log_path):
            run_rounds(desktop, server, programs, plans, options.rounds, log_path, collected)

    names = list(dict.fromkeys(list(collected["shell"]) + list(collected["baseline"])))
    first_seen = {name: index for index, name in enumerate(names)}
    names.sort(key=lambda n: (not n.startswith("startup/"), not n.startswith(("invoke/", "bare/")), first_seen[n]))
    results = {}
    for name in names:
        entry = {side: summary(collected[side][name]) for side in ("shell", "baseline") if name in collected[side]}
        counterpart = BARE_COUNTERPARTS.get(name)
        if counterpart in collected["shell"]:
            entry["shell"] = summary(collected["shell"][counterpart])
        if "shell" in entry and "baseline" in entry and entry["baseline"]["median"] > 0:
            entry["ratio"] = entry["shell"]["median"] / entry["baseline"]["median"]
        results[name] = entry

    info = machine()
    stamp = time.strftime("%Y-%m-%d %H:%M:%S %z")
    print(f"bridge benchmark, {stamp}, {options.rounds} rounds; nproc {info['nproc']}, {info['cpu']}")
    print(format_table(results))
    print(check_goals(results))
    if options.output:
        with open(options.output, "w") as out:
            json.dump({"date": stamp, "machine": info, "rounds": options.rounds, "results": results}, out, indent=2)


if __name__ == "__main__":
    try:
        main()
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
