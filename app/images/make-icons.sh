#!/bin/sh
# Regenerates the program's desktop icon (hicolor theme, 16 to 256 px) from
# the picture its window shows (id 1000: Tango's network-server).
# Needs: tango-icon-theme, librsvg2-bin (rsvg-convert), imagemagick
# (/usr/bin/convert). The build never runs this: the finished files are kept
# in icons/.
set -eu
cd "$(dirname "$0")"
T=/usr/share/icons/Tango
# Tango draws the small sizes by hand: take them as they are.
for s in 16 22 24 32; do
  /usr/bin/convert "$T/${s}x${s}/places/network-server.png" -strip "icons/tarvelo-$s.png"
done
# The larger ones from its scalable drawing, rendered once at 256 px.
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
rsvg-convert -w 256 -h 256 "$T/scalable/places/network-server.svg" -o "$big"
for s in 48 64 128 256; do
  /usr/bin/convert "$big" -filter Lanczos -resize "${s}x${s}" -strip "icons/tarvelo-$s.png"
done
