#!/usr/bin/env bash
# Builds the client package into dist/; with --test also type-checks the strict consumer
# file and runs the unit tests; with --types type-checks the event and error types the
# way a bundler resolves the package (test/types: what must compile, what must not). Dependencies are installed from the lock file only when
# they are missing, so a machine that has them builds without the network.
# Exits 77 (a skip for ctest) when node or npm is not installed.
set -euo pipefail
cd "$(dirname "$0")"

for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "client: $tool is not installed; run scripts/setup.sh" >&2
    exit 77
  fi
done

if [ ! -x node_modules/.bin/tsc ]; then
  npm ci --ignore-scripts --no-audit --no-fund
fi

npm run --silent build

case "${1:-}" in
  --test)
    npm run --silent typecheck
    node --test test/*.test.js
    ;;
  --types)
    npm run --silent typetest
    ;;
esac
