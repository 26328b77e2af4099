#!/usr/bin/env bash
# Builds the shell against the example hosted application and runs it.
#
# The example (examples/hosted-app) is served on loopback together with the client
# library it imports (built into client/dist), the shell is built into build-run/ with
# that address compiled in, and started. Without a display it starts
# Xvfb and a session bus of its own. Once the page has painted, a screenshot of the
# window is saved and its path printed on standard output. Runs until interrupted or
# until the shell quits; every process it started is stopped on the way out.
#
# Settings (environment): TENQUILL_RUN_PORT (default 47620), TENQUILL_RUN_BUILD_DIR
# (default build-run), TENQUILL_RUN_SCREENSHOT (default <build dir>/screenshot.png).
set -euo pipefail
cd "$(dirname "$0")/.."

port=${TENQUILL_RUN_PORT:-47620}
build=${TENQUILL_RUN_BUILD_DIR:-build-run}
screenshot=${TENQUILL_RUN_SCREENSHOT:-$build/screenshot.png}
case "$port" in
  ''|*[!0-9]*) echo "run: TENQUILL_RUN_PORT must be a port number, got \"$port\"" >&2; exit 2 ;;
esac

log() { echo "run: $*" >&2; }

bash scripts/setup.sh
cmake -S . -B "$build" -DTENQUILL_HOSTED_URL="http://127.0.0.1:$port/" -DTENQUILL_DESKTOP_BACKEND=gtk >/dev/null
cmake --build "$build" -j 8 --target tenquill >&2
# The example imports the client library from client/dist, which serve.py serves.
bash client/build.sh >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/tenquill-run.XXXXXX")
children=()
cleanup() {
  trap - EXIT INT TERM
  local pid
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do
    pid=${children[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${children[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until `$1` (a command) succeeds, for at most `$2` seconds, while the process
# `$3` (if given) is alive.
wait_for() {
  local probe=$1 seconds=$2 watched=${3:-} deadline=$((SECONDS + $2))
  until eval "$probe"; do
    if [ -n "$watched" ] && ! kill -0 "$watched" 2>/dev/null; then return 1; fi
    if [ "$SECONDS" -ge "$deadline" ]; then return 1; fi
    sleep 0.1
  done
}

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1440x960x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  children+=($!)
  wait_for '[ -s "$work/display" ]' 10 "${children[-1]}" || { log "Xvfb did not start"; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  log "started Xvfb on $DISPLAY"
  # Services the bus starts inherit its output: keep it off our standard output.
  dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >"$work/bus.log" 2>&1 &
  children+=($!)
  wait_for '[ -s "$work/bus" ]' 10 "${children[-1]}" || { log "the session bus did not start"; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1
fi

python3 examples/hosted-app/serve.py --port "$port" --loaded-marker "$work/loaded" &
children+=($!)
server=${children[-1]}
wait_for "python3 -c 'import socket,sys; socket.create_connection((\"127.0.0.1\", $port), 1)' 2>/dev/null" 10 "$server" \
  || { log "the example server did not start on port $port"; exit 1; }

# The shell's temporary files (the tray icon) go with the rest when the run ends.
TMPDIR="$work" "$build/tenquill" &
children+=($!)
shell=${children[-1]}
log "started tenquill (pid $shell) on http://127.0.0.1:$port/"

wait_for '[ -e "$work/loaded" ]' 60 "$shell" || { log "the page did not load"; exit 1; }
window=$(xdotool search --onlyvisible --name '^tenquill$' | head -n 1)
if [ -z "$window" ]; then log "no visible tenquill window"; exit 1; fi
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"
echo "$(cd "$(dirname "$screenshot")" && pwd)/$(basename "$screenshot")"
log "screenshot saved; press Ctrl-C to stop"

status=0
wait "$shell" || status=$?
children=("${children[@]/$shell}")
log "tenquill ended with status $status"
exit "$status"
