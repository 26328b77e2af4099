#!/usr/bin/env bash
# Usage: run_ctest.sh BUILD_DIR [CTEST_ARGUMENT...]
#
# Runs ctest on BUILD_DIR and makes its green mean green: a run that selects no test
# fails, and a test that did not run (skipped by its exit status or output, or
# disabled) is never taken for a pass. Under CI (CI=true) any such test fails the run.
# Elsewhere the run keeps ctest's own status and the tests that did not run are listed
# by name at the end, and appended ("BUILD_DIR: name (reason)") to the file named by
# TENQUILL_SKIPPED_LIST when that is set.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [CTEST_ARGUMENT...]" >&2
  exit 2
fi
build=$1
shift

output=$(mktemp)
trap 'rm -f "$output"' EXIT

status=0
ctest --test-dir "$build" --no-tests=error "$@" 2>&1 | tee "$output" || status=$?

# ctest ends its summary with "The following tests did not run:" and one line per test,
# "<tab> 12 - Suite.name (Skipped)".
mapfile -t skipped < <(awk '
  /^The following tests did not run:/ { listing = 1; next }
  listing && match($0, /^[[:space:]]+[0-9]+ - /) { print substr($0, RLENGTH + 1); next }
  { listing = 0 }
' "$output")

if [[ ${#skipped[@]} -gt 0 ]]; then
  if [[ ${CI:-} == true ]]; then
    echo "FAILED: ${#skipped[@]} test(s) in $build did not run, and under CI a skip fails the run:" >&2
    printf '  %s\n' "${skipped[@]}" >&2
    [[ $status -ne 0 ]] || status=1
  else
    echo "Tests in $build that did not run (a skip is not a pass):"
    printf '  %s\n' "${skipped[@]}"
    if [[ -n ${TENQUILL_SKIPPED_LIST:-} ]]; then
      for name in "${skipped[@]}"; do printf '%s: %s\n' "$build" "$name"; done >>"$TENQUILL_SKIPPED_LIST"
    fi
  fi
fi
exit "$status"
