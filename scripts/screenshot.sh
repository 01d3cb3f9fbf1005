#!/bin/sh
# Starts the program under a private Xvfb and saves a PNG of its main window.
#   scripts/screenshot.sh [OUT.png [PAGE]]
set -eu
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-tarvelo.png}")
page="${2:-Information}"
[ -x build/tarvelo ] || { cmake -S . -B build >/dev/null && cmake --build build -j"$(nproc)" --target tarvelo; }
# The banner strip's request must not leave the machine: run in a network
# namespace of its own where one can be made (as root).
netns=""
if unshare -n true 2>/dev/null; then netns="unshare -n"; fi
$netns xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh -c '
  ./build/tarvelo --page "$2" & pid=$!
  win=$(xdotool search --sync --name "^Tarvelo Professional [0-9.]+$" | head -n1)
  sleep 1
  import -window "$win" "$1"
  kill $pid
' sh "$out" "$page"
echo "saved $out"
