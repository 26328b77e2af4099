#!/usr/bin/env bash
# The bridge soak: builds the bench shell into the benchmarks' folder convention
# (RelWithDebInfo, no tests, a hosted address on a loopback port of its own) and runs
# it for a while on the soak page under Xvfb, with a report at the end.
#
#   bash bench/soak/run.sh [--minutes N] [--seed S] [--isolated] [--warmup-minutes W]
#                            [--generation-seconds LOW,HIGH] [--in-flight-reload-chance P]
#
# TENQUILL_SOAK_BUILD (default build-soak/) and TENQUILL_SOAK_PORT (default 47733)
# choose the build folder and the port. The shell uses the fixed single-instance
# socket in /tmp, so an ordinary run holds the lock that serialises test runs.
# --isolated runs the soak in private mount and network namespaces instead (root
# only): a tmpfs on /tmp, so the socket, Xvfb's socket and the lock are its own, and
# a loopback of its own, so nobody else's page server or shell meets this one.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TENQUILL_SOAK_BUILD:-$root/build-soak}"
port="${TENQUILL_SOAK_PORT:-47733}"

isolated=0
args=()
for arg in "$@"; do
  if [[ "$arg" == "--isolated" ]]; then isolated=1; else args+=("$arg"); fi
done

if [[ "${TENQUILL_SOAK_INSIDE:-}" != 1 ]]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENQUILL_BUILD_TESTS=OFF \
    -DTENQUILL_HOSTED_URL="http://127.0.0.1:${port}/" >/dev/null
  cmake --build "$build" -j8 --target tenquill-bench-shell
fi

if [[ "$isolated" == 1 ]]; then
  if [[ "$(id -u)" != 0 ]]; then
    echo "--isolated needs root (private mount and network namespaces)" >&2
    exit 2
  fi
  export TENQUILL_SOAK_INSIDE=1 TENQUILL_SOAK_BUILD="$build" TENQUILL_SOAK_PORT="$port"
  exec unshare -m -n --propagation private sh -c \
    'mount -t tmpfs tmpfs /tmp && ip link set lo up && exec "$@"' soak \
    /usr/bin/python3 "$root/bench/soak/soak.py" --build "$build" --port "$port" \
    --output "$build/soak-results.json" "${args[@]}"
fi

exec flock /tmp/tenquill-tests.lock /usr/bin/python3 "$root/bench/soak/soak.py" --build "$build" --port "$port" \
  --output "$build/soak-results.json" "${args[@]}"
