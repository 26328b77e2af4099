#!/usr/bin/env bash
# Sets everything up, builds warning-free and runs every test; ctest prints its summary.
# A second build with clang, AddressSanitizer and UndefinedBehaviorSanitizer runs the
# unit and integration tests again (the fuzz corpus replays among them); a third, with
# ThreadSanitizer, builds only the suites labelled `threads` and runs them. Any
# sanitizer report fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
hosted=http://127.0.0.1:47615/

build=${TENQUILL_BUILD_DIR:-build}
cmake -S . -B "$build" -DTENQUILL_WERROR=ON -DTENQUILL_HOSTED_URL=$hosted
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

sanitized=${TENQUILL_SANITIZED_BUILD_DIR:-build-sanitized}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$sanitized" -DTENQUILL_WERROR=ON -DTENQUILL_HOSTED_URL=$hosted \
  -DTENQUILL_SANITIZE=address,undefined -DTENQUILL_BUILD_BENCHMARKS=OFF
cmake --build "$sanitized" -j "$jobs"
ctest --test-dir "$sanitized" --output-on-failure -j "$jobs" -L 'unit|integration'

threads=${TENQUILL_THREAD_SANITIZED_BUILD_DIR:-build-tsan}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$threads" -DTENQUILL_WERROR=ON -DTENQUILL_HOSTED_URL=$hosted \
  -DTENQUILL_SANITIZE=thread -DTENQUILL_BUILD_BENCHMARKS=OFF
cmake --build "$threads" -j "$jobs" --target tenquill_thread_suites
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$threads" --output-on-failure -j "$jobs" -L threads
