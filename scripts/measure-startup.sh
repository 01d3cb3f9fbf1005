#!/bin/sh
# Start-up time (exec to the main window's MapNotify), the processor time the
# program had used by then (all threads; far less disturbed by other load than
# the wall-clock time) and resident memory 3 s after start, median of N runs
# (default 5) each of the program and of a bare wxGTK frame of the same size,
# alternating, on one private Xvfb.
#   scripts/measure-startup.sh [RUNS [INSTALLED]]
# With INSTALLED (an installed launcher, e.g. /usr/bin/tarvelo), that program
# is measured in the same rounds as well.
set -eu
cd "$(dirname "$0")/.."
runs="${1:-5}"
installed="${2:-}"
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)" --target tarvelo bare_frame map_watch >/dev/null
# The banner strip's request must not leave the machine: measure in a network
# namespace of its own where one can be made (as root).
netns=""
if unshare -n true 2>/dev/null; then netns="unshare -n"; fi
$netns xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh -c '
  runs=$1
  installed=$2
  median() { sort -n | awk "{a[NR]=\$1} END {print a[int((NR+1)/2)]}"; }
  : > /tmp/startup.$$.tarvelo; : > /tmp/startup.$$.bare; : > /tmp/startup.$$.installed
  i=0
  while [ $i -lt "$runs" ]; do
    ./build/bench/map_watch 730 540 3000 ./build/bench/bare_frame >> /tmp/startup.$$.bare
    ./build/bench/map_watch 730 540 3000 ./build/tarvelo >> /tmp/startup.$$.tarvelo
    if [ -n "$installed" ]; then
      ./build/bench/map_watch 730 540 3000 "$installed" >> /tmp/startup.$$.installed
    fi
    i=$((i+1))
  done
  kinds="bare tarvelo"
  [ -n "$installed" ] && kinds="$kinds installed"
  for w in $kinds; do
    ms=$(cut -d" " -f1 /tmp/startup.$$.$w | median)
    kib=$(cut -d" " -f2 /tmp/startup.$$.$w | median)
    cpu=$(cut -d" " -f3 /tmp/startup.$$.$w | median)
    printf "%-8s map %7s ms   cpu to map %7s ms   rss %6.1f MiB   (runs: %s)\n" "$w" "$ms" "$cpu" "$(awk "BEGIN {print $kib/1024}")" "$(cut -d" " -f1 /tmp/startup.$$.$w | tr "\n" " ")"
  done
  rm -f /tmp/startup.$$.*
' sh "$runs" "$installed"
