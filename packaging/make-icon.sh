#!/usr/bin/env bash
# Draws the programs' icon (a power symbol on a rounded square) and writes
# packaging/seqtools.ico with 16, 24, 32, 48, 64 and 256 pixel images, and
# the PNG icons of the Linux package.
# Needs ImageMagick; the .ico is committed, so only a changed design runs this.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$convert" -size 256x256 xc:none \
  -fill '#1f5fa8' -stroke '#123c6e' -strokewidth 6 -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill none -stroke white -strokewidth 22 -draw 'arc 58,62 198,202 -60,240' \
  -stroke '#1f5fa8' -strokewidth 48 -draw 'line 128,40 128,120' \
  -stroke white -strokewidth 22 -draw 'line 128,44 128,128' \
  "$work/icon.png"
"$convert" "$work/icon.png" -define icon:auto-resize=256,64,48,32,24,16 seqtools.ico
# The same images for the Linux menus (hicolor theme), and a 128 pixel one.
i=0
for s in 256 64 48 32 24 16; do
  "$convert" "seqtools.ico[$i]" -strip "PNG32:linux/icons/${s}x${s}/seqtools.png"
  i=$((i + 1))
done
"$convert" "$work/icon.png" -resize 128x128 -strip PNG32:linux/icons/128x128/seqtools.png
