#!/usr/bin/env bash
# Builds what the benchmarks need into their own folder and runs them all: the bridge
# harness (the shell against the bare engine in real WebKit under Xvfb) and the
# Google Benchmarks of the core's hot paths.
#
#   bash bench/bridge/run.sh [--rounds N]
#
# TENQUILL_BENCH_BUILD (default build-bench/) and TENQUILL_BENCH_PORT (default 47731)
# choose the build folder and the loopback port the shell's hosted address names; the
# port differs from the tests' so a benchmark run and the tests never share a page
# server. The shell processes use the fixed single-instance socket the tests use, so
# the harness holds the lock that serialises test runs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TENQUILL_BENCH_BUILD:-$root/build-bench}"
port="${TENQUILL_BENCH_PORT:-47731}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENQUILL_BUILD_TESTS=OFF \
  -DTENQUILL_HOSTED_URL="http://127.0.0.1:${port}/" >/dev/null
cmake --build "$build" -j8 --target tenquill tenquill-engine-baseline tenquill-bench-shell tenquill-bench-panel \
  tenquill_bench_acl tenquill_bench_bridge tenquill_bench_url tenquill_bench_accelerator tenquill_bench_support

echo "== bridge against the bare engine"
flock /tmp/tenquill-tests.lock /usr/bin/python3 "$root/bench/bridge/run.py" --build "$build" --port "$port" \
  --output "$build/bridge-results.json" "$@"

echo "== core hot paths"
for bench in acl bridge url accelerator support; do
  "$build/bench/tenquill_bench_$bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$build/core-$bench.json" --benchmark_out_format=json
done
