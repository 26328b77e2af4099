#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # build
  g++ cmake make pkg-config clang-14 libclang-rt-14-dev
  # libraries
  nlohmann-json3-dev libicu-dev libpng-dev
  # desktop backend
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libx11-dev libxkbcommon-dev xkb-data
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils x11-xkb-utils dbus-x11 libplist-utils python3 python3-xlib imagemagick
  # a Wayland session without X11: a headless compositor, the desktop portal's frontend
  # and what its test backend for global shortcuts is written with
  weston xdg-desktop-portal python3-dbus python3-gi
  # page scripts tested as JavaScript
  nodejs
  # icon generation
  librsvg2-bin icnsutils
  # what the desktop backend runs: xdg-open, xdg-mime, gtk-launch
  xdg-utils libgtk-3-bin
  # the Debian package (scripts/package.sh) and its checks
  dpkg-dev desktop-file-utils appstream lintian
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done

# The client package's toolchain (client/): Debian's node and npm, but only where no node
# or npm is installed, since a machine may carry its own (another distribution's build).
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
