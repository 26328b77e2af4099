#!/usr/bin/env bash
# Sets everything up, builds warning-free and runs every test; ctest prints its summary.
# A second build with clang, AddressSanitizer and UndefinedBehaviorSanitizer runs the
# unit and integration tests again (the fuzz corpus replays among them); a third, with
# ThreadSanitizer, builds only the suites labelled `threads` and runs them. Any
# sanitizer report fails its test, and every build keeps its assertions.
#
# Nothing is left out quietly: the desktop backend is gtk, a tool that a test needs
# fails the configure step when it is missing, a ctest run that selects no test fails,
# and the tests that did not run are listed at the end (under CI, CI=true, any of them
# fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
configure=(-DTENQUILL_WERROR=ON -DTENQUILL_HOSTED_URL=http://127.0.0.1:47615/ -DTENQUILL_DESKTOP_BACKEND=gtk
           -DTENQUILL_REQUIRE_ALL_TESTS=ON -DTENQUILL_ASSERTS=ON)

TENQUILL_SKIPPED_LIST=$(mktemp)
export TENQUILL_SKIPPED_LIST
report_skipped() {
  if [[ -s $TENQUILL_SKIPPED_LIST ]]; then
    echo "Tests that did not run:"
    sed 's/^/  /' "$TENQUILL_SKIPPED_LIST"
  fi
  rm -f "$TENQUILL_SKIPPED_LIST"
}
trap report_skipped EXIT

build=${TENQUILL_BUILD_DIR:-build}
# Here also the package test (label `package`): the Debian package built in
# "$build/package", checked, installed, used and removed.
cmake -S . -B "$build" "${configure[@]}" -DTENQUILL_PACKAGE_TESTS=ON
cmake --build "$build" -j "$jobs"
bash scripts/run_ctest.sh "$build" --output-on-failure -j "$jobs"

sanitized=${TENQUILL_SANITIZED_BUILD_DIR:-build-sanitized}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$sanitized" "${configure[@]}" \
  -DTENQUILL_SANITIZE=address,undefined -DTENQUILL_BUILD_BENCHMARKS=OFF
cmake --build "$sanitized" -j "$jobs"
bash scripts/run_ctest.sh "$sanitized" --output-on-failure -j "$jobs" -L 'unit|integration'

threads=${TENQUILL_THREAD_SANITIZED_BUILD_DIR:-build-tsan}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$threads" "${configure[@]}" \
  -DTENQUILL_SANITIZE=thread -DTENQUILL_BUILD_BENCHMARKS=OFF
cmake --build "$threads" -j "$jobs" --target tenquill_thread_suites
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  bash scripts/run_ctest.sh "$threads" --output-on-failure -j "$jobs" -L threads
