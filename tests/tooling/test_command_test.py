#!/usr/bin/env python3
"""Tests of the test command's own machinery.

    test_command_test.py ctest-runner SOURCE_DIR
        scripts/run_ctest.sh on a fixture project whose tests pass, fail, skip and are
        disabled: a skip fails the run under CI and is listed by name elsewhere, a run
        that selects nothing fails, and a failure keeps its status.
    test_command_test.py configure-without SOURCE_DIR weston|node|gtk
        The configure step as the test command runs it, with weston or node taken off
        PATH or without the gtk libraries: it fails and names what is missing, instead
        of leaving out the tests that need it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def run(command, env, cwd=None):
    return subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True, timeout=100)


def ctest_runner(source):
    fixture = os.path.join(source, "tests", "tooling", "skipping_project")
    skipped = ["skips_by_status (Skipped)", "Suite.skips_by_output (Skipped)", "disabled (Disabled)"]
    with tempfile.TemporaryDirectory() as folder:
        build = os.path.join(folder, "build")
        configured = run(["cmake", "-S", fixture, "-B", build], os.environ)
        if configured.returncode != 0:
            sys.exit(f"the fixture project does not configure:\n{configured.stderr}")
        runner = os.path.join(source, "scripts", "run_ctest.sh")
        skip_list = os.path.join(folder, "skipped.txt")
        base = {k: v for k, v in os.environ.items() if k not in ("CI", "TENQUILL_SKIPPED_LIST")}
        # name, under CI, ctest arguments, exits zero, tests that must be reported as not run
        cases = [
            ("a skip fails the run under CI", True, ["-E", "^fails$"], False, skipped),
            ("a clean run passes under CI", True, ["-R", "^passes$"], True, []),
            ("a skip is listed elsewhere, and the run keeps ctest's status", False, ["-E", "^fails$"], True,
             skipped),
            ("a failing test fails the run", False, ["-R", "^fails$"], False, []),
            ("a run that selects no test fails under CI", True, ["-R", "^nothing$"], False, []),
            ("a run that selects no test fails elsewhere", False, ["-R", "^nothing$"], False, []),
        ]
        for name, under_ci, arguments, passes, not_run in cases:
            env = dict(base, TENQUILL_SKIPPED_LIST=skip_list)
            if under_ci:
                env["CI"] = "true"
            if os.path.exists(skip_list):
                os.remove(skip_list)
            result = run(["bash", runner, build] + arguments, env)
            output = result.stdout + result.stderr
            check((result.returncode == 0) == passes,
                  f"{name}: exit status {result.returncode}\n{output}")
            for test in not_run:
                check(f"  {test}\n" in output, f"{name}: {test} is not named\n{output}")
            listed = open(skip_list).read().splitlines() if os.path.exists(skip_list) else []
            expected_list = [] if under_ci else [f"{build}: {test}" for test in not_run]
            check(listed == expected_list, f"{name}: the skip list holds {listed}, not {expected_list}")
            if "nothing" in arguments[-1]:
                check("No tests were found" in output, f"{name}: ctest did not say that it found no test\n{output}")


# What each case takes away, and the configure step's message about it.
MISSING_MESSAGES = {
    "weston": "weston is missing, and ",
    "node": "node is missing, and ",
    "gtk": "TENQUILL_DESKTOP_BACKEND=gtk, but the gtk backend or its libraries",
}


def configure_without(source, missing):
    cmake = shutil.which("cmake")
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ)
        if missing == "gtk":
            # No pkg-config module at all, as on a machine without the -dev packages.
            env["PKG_CONFIG_LIBDIR"] = folder
            env["PKG_CONFIG_PATH"] = ""
        else:
            # Every program on PATH but the tool, as on a machine that lacks it.
            masked = os.path.join(folder, "bin")
            os.mkdir(masked)
            for directory in env.get("PATH", "").split(os.pathsep):
                if not os.path.isdir(directory):
                    continue
                for entry in os.listdir(directory):
                    target = os.path.join(masked, entry)
                    if entry != missing and not os.path.lexists(target):
                        os.symlink(os.path.join(directory, entry), target)
            env["PATH"] = masked
        result = run([cmake, "-S", source, "-B", os.path.join(folder, "build"), "-DTENQUILL_REQUIRE_ALL_TESTS=ON",
                      "-DTENQUILL_DESKTOP_BACKEND=gtk", "-DTENQUILL_HOSTED_URL=http://127.0.0.1:47615/",
                      "-DTENQUILL_BUILD_BENCHMARKS=OFF"], env)
        check(result.returncode != 0, f"the configure step passed without {missing}\n{result.stderr}")
        # The message is the configure step's error, not a warning beside another failure.
        text = " ".join(result.stderr.split())
        error = r"CMake Error at \S+ \(message\): " + re.escape(MISSING_MESSAGES[missing].strip())
        check(re.search(error, text), f"the configure step does not fail on {missing}\n{result.stderr}")


def main():
    mode, source = sys.argv[1], sys.argv[2]
    if mode == "ctest-runner":
        ctest_runner(source)
    elif mode == "configure-without":
        configure_without(source, sys.argv[3])
    else:
        sys.exit(f"unknown mode {mode}")
    for failure in FAILURES:
        print(f"FAIL: {failure}")
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
