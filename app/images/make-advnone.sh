#!/bin/sh
# Draws the built-in banner (id 600, 728 x 90 JPEG) shown when no
# advertisement can be had: the header's gradient, the product's name with
# the header's shadowed lettering, and the maker's site.
# Needs: imagemagick (/usr/bin/convert), fonts-dejavu-core.
set -eu
cd "$(dirname "$0")"
F=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
/usr/bin/convert -size 90x728 'gradient:rgb(0,51,208)-rgb(14,182,252)' -rotate -90 \
  -font "$F" -pointsize 30 \
  -fill black -annotate +22+52 'Tarvelo Professional 2.20' \
  -fill white -annotate +20+50 'Tarvelo Professional 2.20' \
  -pointsize 15 \
  -fill black -annotate +22+77 'Network diagnostics toolbox' \
  -fill white -annotate +20+75 'Network diagnostics toolbox' \
  -pointsize 17 -gravity east \
  -fill black -annotate +18+2 'www.tarvelo.example' \
  -fill white -annotate +20+0 'www.tarvelo.example' \
  -strip -quality 85 img_600.jpg
