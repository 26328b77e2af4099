#!/usr/bin/env bash
# Builds the developer shell and runs it on a hosted application of your own, such as
# a local dev server.
#
# Usage: bash scripts/dev.sh --url URL [--build-dir DIR]
#   --url        the address to open; the shell's hosted origin is this address's origin,
#                so the bridge answers that origin's pages. https, or http on a loopback
#                host (127.0.0.1, localhost, [::1]).
#   --build-dir  the build folder (default build-dev); builds in it are incremental
#
# The developer build (a Debug build of the shell alone, with TENQUILL_DEV_BUILD) has an
# identity of its own: the identifier gains ".dev", the window title " (dev)", so its
# socket, web data, autostart entry and scheme-handler entry are not a release shell's
# and the two run side by side. It adds the web inspector (F12 or Ctrl+Shift+I), reload
# (F5 or Ctrl+R) and prints the page's console messages, uncaught errors and unhandled
# rejections on standard error with their source and line.
#
# Without a display it starts Xvfb and a session bus of its own and says which display.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: bash scripts/dev.sh --url URL [--build-dir DIR]" >&2; exit 2; }
url=
build=build-dev
while [ "$#" -gt 0 ]; do
  case "$1" in
    --url) url=${2:-}; [ -n "$url" ] || usage; shift 2 ;;
    --build-dir) build=${2:-}; [ -n "$build" ] || usage; shift 2 ;;
    -h|--help) usage ;;
    *) echo "dev: unknown argument $1" >&2; usage ;;
  esac
done
[ -n "$url" ] || usage

# The origin: scheme and authority, lower case; no user name or password in it.
if [[ ! $url =~ ^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]+)(.*)$ ]]; then
  echo "dev: \"$url\" is not an absolute address (like http://127.0.0.1:5173/)" >&2; exit 2
fi
scheme=${BASH_REMATCH[1],,}
authority=${BASH_REMATCH[2],,}
rest=${BASH_REMATCH[3]}
if [[ $authority == *@* ]]; then
  echo "dev: the address must not carry a user name or password" >&2; exit 2
fi
# The default port is no part of an origin.
case "$scheme" in
  https) authority=${authority%:443} ;;
  http) authority=${authority%:80} ;;
  *) echo "dev: the address must be https, or http on a loopback host; got $scheme" >&2; exit 2 ;;
esac
origin="$scheme://$authority"
[ -n "$rest" ] && [[ $rest != /* ]] && rest="/$rest"
start="$origin${rest:-/}"

log() { echo "dev: $*" >&2; }

bash scripts/setup.sh
# The configure step checks the origin (https, or http on a loopback host) and says why
# it refuses one.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTENQUILL_DEV_BUILD=ON -DTENQUILL_HOSTED_URL="$origin/" \
  -DTENQUILL_DEV_URL="$start" -DTENQUILL_DESKTOP_BACKEND=gtk -DTENQUILL_BUILD_TESTS=OFF \
  -DTENQUILL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target tenquill >&2
binary="$build/tenquill"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  log "running the developer shell on $start"
  exec "$binary"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tenquill-dev.XXXXXX")
children=()
cleanup() {
  trap - EXIT INT TERM
  local i
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do kill "${children[i]}" 2>/dev/null || true; done
  for i in "${children[@]}"; do wait "$i" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Waits until the file `$1` has content, for at most ten seconds, while `$2` lives.
wait_for_file() {
  local deadline=$((SECONDS + 10))
  until [ -s "$1" ]; do
    kill -0 "$2" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
Xvfb -displayfd 3 -screen 0 1440x960x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
children+=($!)
wait_for_file "$work/display" "${children[-1]}" || { log "Xvfb did not start"; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >"$work/bus.log" 2>&1 &
children+=($!)
wait_for_file "$work/bus" "${children[-1]}" || { log "the session bus did not start"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1
log "no display: started Xvfb on $DISPLAY; running the developer shell on $start"
"$binary" &
children+=($!)
shell=${children[-1]}
status=0
wait "$shell" || status=$?
exit "$status"
