#!/usr/bin/env bash
# Renders resources/icons/tenquill.svg into the packaging icons. Run after editing the
# drawing; the generated files are committed so that a build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
rsvg-convert -w 512 -h 512 tenquill.svg -o icon.png
rsvg-convert -w 32 -h 32 tenquill.svg -o 32x32.png
rsvg-convert -w 128 -h 128 tenquill.svg -o 128x128.png
rsvg-convert -w 256 -h 256 tenquill.svg -o 128x128@2x.png
rsvg-convert -w 16 -h 16 tenquill.svg -o /tmp/tenquill-16.png
rsvg-convert -w 48 -h 48 tenquill.svg -o /tmp/tenquill-48.png
png2icns icon.icns icon.png 128x128@2x.png 128x128.png /tmp/tenquill-48.png 32x32.png /tmp/tenquill-16.png >/dev/null
rm -f /tmp/tenquill-16.png /tmp/tenquill-48.png
