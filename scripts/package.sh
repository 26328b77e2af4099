#!/usr/bin/env bash
# Builds the Debian package of the desktop shell: installs what it needs, builds the
# release shell (only the `tenquill` target) and lays out /usr/bin/tenquill, the
# desktop entry, the hicolor icons and the AppStream metainfo as `cmake --install`
# places them. The last line it prints is the path of the .deb.
#
# The name, version, homepage and hosted address come from identity.conf.
#
# Usage: bash scripts/package.sh [--hosted-url URL] [--build-dir DIR] [--werror]
#   --hosted-url  the hosted application's address, which is then the package's homepage
#                 too (default: hosted_url and homepage of identity.conf)
#   --build-dir   the build folder (default build-package); the .deb lands in it
#   --werror      a compiler warning fails the build (the test command's package test)
set -euo pipefail
cd "$(dirname "$0")/.."

# One key of identity.conf (see there): read, never sourced.
identity() {
  local value
  value=$(sed -n "s/^$1=//p" identity.conf)
  if [ -z "$value" ]; then echo "package: identity.conf has no $1" >&2; exit 2; fi
  printf '%s\n' "$value"
}
name=$(identity name)
version=$(identity version)
hosted=$(identity hosted_url)
homepage=$(identity homepage)
build=build-package
werror=OFF
while [ "$#" -gt 0 ]; do
  case "$1" in
    --hosted-url) hosted=${2:?--hosted-url needs an address}; homepage=$hosted; shift 2 ;;
    --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
    --werror) werror=ON; shift ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTENQUILL_HOSTED_URL="$hosted" -DTENQUILL_HOMEPAGE="$homepage" \
  -DTENQUILL_DESKTOP_BACKEND=gtk -DTENQUILL_BUILD_TESTS=OFF -DTENQUILL_BUILD_BENCHMARKS=OFF \
  -DTENQUILL_WERROR="$werror" >&2
cmake --build "$build" -j "$(nproc)" --target tenquill >&2
architecture=$(dpkg --print-architecture)
root="$build/deb-root"
rm -rf "$root"
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >&2

install -d -m 0755 "$root/usr/share/man/man1"
gzip -9n <packaging/linux/tenquill.1 >"$root/usr/share/man/man1/tenquill.1.gz"
chmod 0644 "$root/usr/share/man/man1/tenquill.1.gz"

doc="$root/usr/share/doc/$name"
install -d -m 0755 "$doc"
install -m 0644 packaging/debian/copyright "$doc/copyright"
gzip -9n <packaging/debian/changelog >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The libraries the binary links, as dpkg-shlibdeps names their packages; xdg-utils for
# xdg-open and xdg-mime, which the shell runs.
binary="$(cd "$root/usr/bin" && pwd)/tenquill"
mkdir -p "$build/shlibdeps/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$build/shlibdeps/debian/control"
shlibs=$(cd "$build/shlibdeps" && dpkg-shlibdeps -O "$binary")
depends="${shlibs#shlibs:Depends=}, xdg-utils"
# On Wayland the global shortcuts come through the desktop portal's frontend (the desktop
# supplies its backend); X11 sessions and the rest of the shell do without it.
recommends="xdg-desktop-portal"

install -d -m 0755 "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $architecture
Maintainer: tenquill <desktop@tenquill.app>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: $recommends
Section: web
Priority: optional
Homepage: $homepage
Description: desktop shell of the $name application
 The $name application in a window of its own, with the desktop around it:
 it keeps running in the tray when its window is closed, comes forward with a
 global shortcut, opens tenquill:// links and can start at login.
CONTROL
(cd "$root" && find usr -type f -exec md5sum {} + | sort -k 2 >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$(cd "$build" && pwd)/${name}_${version}_${architecture}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2
echo "$deb"
