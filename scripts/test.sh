#!/usr/bin/env bash
# Sets everything up, builds warning-free and runs every test; ctest prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${TENQUILL_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -DTENQUILL_WERROR=ON -DTENQUILL_HOSTED_URL=http://127.0.0.1:47615/
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
