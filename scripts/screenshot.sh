#!/bin/sh
# Starts the program under a private Xvfb and saves a PNG of its main window.
#   scripts/screenshot.sh [OUT.png]
set -eu
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-tarvelo.png}")
[ -x build/tarvelo ] || { cmake -S . -B build >/dev/null && cmake --build build -j"$(nproc)" --target tarvelo; }
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh -c '
  ./build/tarvelo & pid=$!
  win=$(xdotool search --sync --name "^Tarvelo Professional 2.20$" | head -n1)
  sleep 1
  import -window "$win" "$1"
  kill $pid
' sh "$out"
echo "saved $out"
