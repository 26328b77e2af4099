"""The bridge soak: one shell (the bench shell, which adds "plugin:bench|channel_burst"
to the shell as built) on the soak page under Xvfb for a given time, with seeded,
randomised, mixed bridge traffic and page reloads, while the UI process's and the
WebKit web process's memory are sampled every 10 s. Prints a report and exits
non-zero when a target is missed. bench/soak/run.sh builds and calls it.

The page server hands every page load (a generation) its seed and length, serves the
page at "/" (calls take the "ipc" scheme) and at "/fallback.html" with
`Content-Security-Policy: connect-src 'self'` (the scheme is blocked and calls take
the message channel), and collects the page's progress and final reports.
"""

import argparse
import json
import os
import platform as host
import random
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Desktop, PageServer, TestFailure, cpu_model, descendants, stop_process  # noqa: E402

PAGE_ROOT = os.path.join(HERE, "page")
SAMPLE_SECONDS = 10
GENERATION_SECONDS = (10, 40)  # how long one page load runs before it reloads
FINAL_SLACK_SECONDS = 150  # after the soak's end, how long the last generation may take to report
PING_TIMEOUT_SECONDS = 30
RSS_GOAL_PERCENT = 10.0

# Counters the page reports, summed over the generations.
SUMMED = ["settled", "resolved", "rejected", "unexpected", "doubleSettles", "unsettled", "abandoned",
          "strayReplies", "eventsExpected", "eventsHeard", "eventsDuplicated", "eventsCorrupt", "eventsLost",
          "eventsAbandoned", "channelExpected", "channelDelivered", "channelDuplicated", "channelCorrupt",
          "channelLost", "channelAbandoned", "channelAbandonedParkedBytes", "channelOutOfOrderArrivals", "consoleErrors", "tasks"]


class SoakServer(PageServer):
    """Serves the soak page, plans its generations and keeps what they report."""

    def __init__(self, port, seed, ends_at, generation_seconds=GENERATION_SECONDS, reload_chance=0.5):
        super().__init__(port=port, root=PAGE_ROOT, routes={"/fallback.html": ("index.html", {})},
                         computed={"/generation": lambda query: self.plan_generation(query.get("transport", "?")),
                                   "/ping": lambda query: {"ping": self.wait_ping(20)}},
                         prefix_headers={"/fallback": {"Content-Security-Policy": "connect-src 'self'"}},
                         on_report=self.record, what="the soak page")
        self.generation_seconds = generation_seconds
        self.reload_chance = reload_chance
        self.seed = seed
        self.ends_at = ends_at  # time.monotonic() at which the soak stops
        self.random = random.Random(seed)
        self.generations = []  # plans in load order
        self.latest = {}  # generation -> its latest report (progress or final)
        self.finals = {}  # generation -> its final report
        self.failures = []  # page-failed reports
        self.loads_without_final = []  # generations that were replaced before they reported their end
        self.ping = None
        self.pongs = {}
        self.last_done = False

    def plan_generation(self, transport):
        with self.condition:
            number = len(self.generations)
            if number and (number - 1) not in self.finals:
                self.loads_without_final.append(number - 1)
            remaining = self.ends_at - time.monotonic()
            if remaining <= 0 or self.last_done:
                plan = {"generation": number, "stop": True, "transport": transport}
            else:
                seconds = self.random.uniform(*self.generation_seconds)
                last = remaining - seconds < self.generation_seconds[0] / 2
                if last:
                    seconds = max(remaining, 1.0)
                plan = {"generation": number, "seed": self.random.getrandbits(32), "ms": int(seconds * 1000),
                        "concurrency": self.random.randint(3, 8), "inFlightReloadChance": self.reload_chance, "last": last,
                        "transport": transport}
            self.generations.append(plan)
            self.condition.notify_all()
            return plan

    def record(self, report):
        """Accounts for a report as it arrives (with `condition` held)."""
        kind = report.get("kind")
        if kind in ("progress", "final"):
            generation = report.get("generation")
            if kind == "final" or generation not in self.finals:
                self.latest[generation] = report
            if kind == "final":
                self.finals[generation] = report
                plan = self.generations[generation] if generation < len(self.generations) else {}
                if plan.get("last"):
                    self.last_done = True
        elif kind == "pong":
            self.pongs[report.get("ping")] = report
        elif kind in ("page-failed", "unreadable"):
            self.failures.append(report)

    def wait_ping(self, timeout):
        """The ping the page should answer, waiting a while for one."""
        with self.condition:
            self.condition.wait_for(lambda: self.ping is not None and self.ping not in self.pongs, timeout)
            return self.ping if self.ping is not None and self.ping not in self.pongs else None


# ---- memory ----

def status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


class Sampler(threading.Thread):
    """VmRSS of the UI process and of WebKit's web process every SAMPLE_SECONDS."""

    def __init__(self, pid, started):
        super().__init__(daemon=True)
        self.pid = pid
        self.started = started
        self.samples = []  # (seconds since start, ui KiB, web KiB or None)
        self.stop_event = threading.Event()
        self.cpu = (None, None)

    def sample(self):
        ui = status_kib(self.pid, "VmRSS")
        web_pids = descendants(self.pid, "WebKitWebProces", depth=1)
        web = sum(status_kib(p, "VmRSS") or 0 for p in web_pids) if web_pids else None
        self.cpu = (cpu_seconds(self.pid), sum(cpu_seconds(p) or 0 for p in web_pids))
        if ui is not None:
            self.samples.append((time.monotonic() - self.started, ui, web))

    def run(self):
        while not self.stop_event.wait(SAMPLE_SECONDS):
            self.sample()


def at_or_after(samples, seconds):
    for sample in samples:
        if sample[0] >= seconds:
            return sample
    return samples[-1] if samples else None


# ---- the report ----

def machine():
    return f"nproc {os.cpu_count()}, {cpu_model()}, kernel {host.release()}"


def summarise(server):
    totals = {name: 0 for name in SUMMED}
    started = {}
    transports = {}
    faults = []
    deliberate = 0
    for generation, report in sorted(server.latest.items()):
        stats = report.get("stats", {})
        for name in SUMMED:
            totals[name] += stats.get(name, 0)
        for kind, count in stats.get("started", {}).items():
            started[kind] = started.get(kind, 0) + count
        transports[report.get("transport")] = transports.get(report.get("transport"), 0) + 1
        if report.get("deliberate"):
            deliberate += 1
        for sample in report.get("faults", []):
            if len(faults) < 30:
                faults.append({"generation": generation, **sample})
    return totals, started, transports, faults, deliberate


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder (shell built for the port below)")
    parser.add_argument("--port", type=int, required=True, help="the port of the compiled-in hosted address")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--warmup-minutes", type=float, default=None,
                        help="when memory counts as warm (default 5, or a third of a shorter run)")
    parser.add_argument("--generation-seconds", default=f"{GENERATION_SECONDS[0]},{GENERATION_SECONDS[1]}",
                        help="how long one page load runs, drawn between LOW,HIGH seconds")
    parser.add_argument("--in-flight-reload-chance", type=float, default=0.5,
                        help="the share of reloads made with calls deliberately in flight")
    parser.add_argument("--output", help="where to write the figures as JSON")
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.SystemRandom().getrandbits(31)
    warmup = options.warmup_minutes if options.warmup_minutes is not None else min(5.0, options.minutes / 3)
    shell_binary = os.path.join(options.build, "bench", "tenquill-bench-shell")
    if not os.access(shell_binary, os.X_OK):
        raise TestFailure(f"{shell_binary} is missing: build it first (bench/soak/run.sh does)")
    print(f"soak: seed {seed}, {options.minutes:g} minutes, warm-up {warmup:g} minutes, page loads of "
          f"{options.generation_seconds} s, {options.in_flight_reload_chance:g} of them left with calls in flight",
          flush=True)

    duration = options.minutes * 60
    log_path = (os.path.splitext(options.output)[0] + "-processes.log" if options.output
                else os.path.join(options.build, "soak-processes.log"))
    low, high = (float(v) for v in options.generation_seconds.split(","))
    with Desktop() as desktop, SoakServer(options.port, seed, time.monotonic() + duration, (low, high),
                                          options.in_flight_reload_chance) as server:
        desktop.env["TENQUILL_LOG"] = "error"
        started = time.monotonic()
        with open(log_path, "w") as log:
            process = subprocess.Popen([shell_binary], env=desktop.env, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=log, start_new_session=True)
        sampler = Sampler(process.pid, started)
        sampler.start()
        alive_at_end = False
        answered = None
        peak_kib = None
        ended_early = None
        try:
            deadline = started + duration + FINAL_SLACK_SECONDS
            next_note = started + 60
            with server.condition:
                while not server.last_done:
                    if process.poll() is not None:
                        ended_early = f"the shell ended with status {process.returncode} after " \
                                      f"{time.monotonic() - started:.0f} s"
                        break
                    now = time.monotonic()
                    if now > deadline:
                        ended_early = "the last generation did not report its end in time"
                        break
                    if now >= next_note:
                        next_note += 60
                        ui = sampler.samples[-1][1] / 1024 if sampler.samples else 0
                        print(f"  {(now - started) / 60:4.1f} min: {len(server.generations)} loads, "
                              f"UI RSS {ui:.1f} MiB", flush=True)
                    server.condition.wait(1)
            sampler.sample()
            # Still alive, and answering: the page makes one more call when asked.
            if process.poll() is None:
                with server.condition:
                    server.ping = 1
                    server.condition.notify_all()
                    server.condition.wait_for(lambda: 1 in server.pongs or process.poll() is not None,
                                              PING_TIMEOUT_SECONDS)
                    answered = server.pongs.get(1)
                alive_at_end = process.poll() is None
                peak_kib = status_kib(process.pid, "VmHWM")
        finally:
            sampler.stop_event.set()
            stop_process(process)
        elapsed = time.monotonic() - started

    totals, started_calls, transports, faults, deliberate = summarise(server)
    samples = sampler.samples
    warm = at_or_after(samples, warmup * 60)
    end = samples[-1] if samples else None
    after = [s for s in samples if warm and s[0] >= warm[0]]
    deviation = max((abs(s[1] - warm[1]) / warm[1] * 100 for s in after), default=None) if warm else None
    web_after = [s for s in after if s[2]]
    loads = len(server.generations)
    answering = bool(answered and answered.get("ok"))

    lines = [f"bridge soak, {time.strftime('%Y-%m-%d %H:%M:%S %z')}; {machine()}",
             f"seed {seed}; planned {options.minutes:g} min, ran {elapsed / 60:.1f} min",
             f"page loads {loads} (reloads {max(loads - 1, 0)}, {deliberate} with calls deliberately in flight); "
             f"generations by transport: " + ", ".join(f"{k} {v}" for k, v in sorted(transports.items(), key=str))]
    total_started = sum(started_calls.values())
    lines.append(f"calls started {total_started}: " + ", ".join(f"{k} {v}" for k, v in sorted(started_calls.items())))
    lines.append(f"settled as expected {totals['settled']} (resolved {totals['resolved']}, rejected "
                 f"{totals['rejected']}); abandoned by reload {totals['abandoned']}; stray replies after reloads "
                 f"{totals['strayReplies']}")
    lines.append(f"events expected {totals['eventsExpected']}, heard {totals['eventsHeard']}, abandoned by reload "
                 f"{totals['eventsAbandoned']}")
    lines.append(f"channel messages expected {totals['channelExpected']}, delivered {totals['channelDelivered']} "
                 f"(arrived ahead of a lower index {totals['channelOutOfOrderArrivals']}), abandoned by reload "
                 f"{totals['channelAbandoned']} (of them parked for a fetch: at most "
                 f"{totals['channelAbandonedParkedBytes'] / 1048576:.1f} MiB)")
    if warm and end:
        lines.append(f"UI RSS at {warm[0] / 60:.1f} min {warm[1] / 1024:.1f} MiB, at the end ({end[0] / 60:.1f} min) "
                     f"{end[1] / 1024:.1f} MiB, largest deviation after warm-up {deviation:.1f} % "
                     f"(VmHWM {peak_kib / 1024 if peak_kib else 0:.1f} MiB; {len(samples)} samples)")
    if web_after:
        web_values = [s[2] for s in web_after]
        lines.append(f"web process RSS (for information): at warm-up {web_after[0][2] / 1024:.1f} MiB, at the end "
                     f"{web_after[-1][2] / 1024:.1f} MiB, range {min(web_values) / 1024:.1f} to "
                     f"{max(web_values) / 1024:.1f} MiB")
    ui_cpu, web_cpu = sampler.cpu
    if ui_cpu is not None:
        lines.append(f"CPU time: UI process {ui_cpu:.0f} s ({ui_cpu / elapsed * 100:.0f} % of one core), web process "
                     f"{web_cpu:.0f} s ({web_cpu / elapsed * 100:.0f} %)")
    lines.append(f"shell alive at the end: {'yes' if alive_at_end else 'no'}; answering: "
                 f"{'yes' if answering else 'no'}")

    checks = [
        ("double settles", totals["doubleSettles"], 0),
        ("unexpected results and errors", totals["unexpected"], 0),
        ("calls never settled", totals["unsettled"], 0),
        ("events lost", totals["eventsLost"], 0),
        ("events heard twice or corrupt", totals["eventsDuplicated"] + totals["eventsCorrupt"], 0),
        ("channel messages lost", totals["channelLost"], 0),
        ("channel messages twice or corrupt", totals["channelDuplicated"] + totals["channelCorrupt"], 0),
        ("console errors in the page", totals["consoleErrors"], 0),
        ("page loads that replaced an unfinished generation", len(server.loads_without_final), 0),
        ("page failures", len(server.failures), 0),
    ]
    missed = []
    for name, value, target in checks:
        met = value <= target
        lines.append(f"{'met   ' if met else 'MISSED'} {name}: {value} (target {target})")
        if not met:
            missed.append(name)
    rss_met = deviation is not None and deviation <= RSS_GOAL_PERCENT
    lines.append(f"{'met   ' if rss_met else 'MISSED'} UI RSS deviation after warm-up: "
                 f"{'-' if deviation is None else f'{deviation:.1f} %'} (goal <= {RSS_GOAL_PERCENT:g} %)")
    if not rss_met:
        missed.append("memory")
    alive_met = alive_at_end and answering and ended_early is None
    lines.append(f"{'met   ' if alive_met else 'MISSED'} shell alive and answering at the end"
                 + (f" ({ended_early})" if ended_early else ""))
    if not alive_met:
        missed.append("alive")
    if faults:
        lines.append("first faults seen:")
        lines.extend("  " + json.dumps(f)[:400] for f in faults)
    if server.failures:
        lines.extend("  page failed: " + str(f.get("message"))[:400] for f in server.failures[:5])
    print("\n".join(lines))

    if options.output:
        with open(options.output, "w") as out:
            json.dump({"seed": seed, "minutes": options.minutes, "elapsed_s": elapsed, "totals": totals,
                       "started": started_calls, "loads": loads, "samples": samples, "faults": faults,
                       "report": lines}, out, indent=1)
    return 1 if missed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
