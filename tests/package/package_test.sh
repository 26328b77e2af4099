#!/usr/bin/env bash
# The Debian package as a user gets it: scripts/package.sh builds it in a build folder of
# its own; the desktop's validators check its desktop entry and metainfo, lintian the
# package (no errors); it is installed with dpkg -i, the desktop's databases then name
# its entry as the tenquill:// handler, the e2e test of links from the desktop runs
# against the installed shell, and dpkg -r removes it again, also when a step fails.
#
# Usage: package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR PYTHON
set -euo pipefail
source_dir=$1
build_dir=$2
python=$3
entry=app.tenquill.desktop.desktop

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: installing the package needs root" >&2
  exit 77
fi
# The package is installed for the whole machine: one such test at a time.
exec 9>/run/lock/tenquill-package-test.lock
flock 9

# dpkg refuses at once while another program holds its lock; wait for it instead.
dpkg_waiting() {
  local attempt output
  for attempt in $(seq 60); do
    if output=$(dpkg "$@" 2>&1); then
      echo "$output"
      return 0
    fi
    if ! grep -q 'lock' <<<"$output"; then
      echo "$output" >&2
      return 1
    fi
    sleep 2
  done
  echo "dpkg $*: its lock stayed taken" >&2
  return 1
}

deb=$(bash "$source_dir/scripts/package.sh" --hosted-url http://127.0.0.1:47615/ --build-dir "$build_dir" --werror | tail -n 1)
root="$build_dir/deb-root"
desktop-file-validate "$root/usr/share/applications/$entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/app.tenquill.desktop.metainfo.xml"
findings=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null || true)
echo "$findings"
if grep -q '^E:' <<<"$findings"; then
  echo "package test: lintian reports errors" >&2
  exit 1
fi

if dpkg-query -W -f='${Status}' tenquill 2>/dev/null | grep -q 'install ok installed'; then
  echo "package test: tenquill is installed already; remove it first" >&2
  exit 1
fi
trap 'dpkg_waiting -r tenquill >/dev/null || true' EXIT
dpkg_waiting -i "$deb"
# dpkg's triggers brought the desktop's database up to date.
grep -q "^x-scheme-handler/tenquill=.*$entry" /usr/share/applications/mimeinfo.cache
"$python" "$source_dir/tests/e2e/desktop_links_test.py" package

dpkg_waiting -r tenquill
trap - EXIT
for left in /usr/bin/tenquill "/usr/share/applications/$entry" /usr/share/metainfo/app.tenquill.desktop.metainfo.xml; do
  if [ -e "$left" ]; then
    echo "package test: $left is left after dpkg -r" >&2
    exit 1
  fi
done
if grep -q "$entry" /usr/share/applications/mimeinfo.cache; then
  echo "package test: the desktop database still names $entry after dpkg -r" >&2
  exit 1
fi
echo "package test: built, checked, installed, used and removed $deb"
