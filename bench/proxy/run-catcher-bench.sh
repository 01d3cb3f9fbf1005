#!/bin/sh
# Measures a Proxy Catcher run on the real page: the GUI event loop's longest
# stall while ROWS rows are added and checked. Runs in a network namespace of
# its own, on a display (Xvfb when none answers), through the test kit.
#   run-catcher-bench.sh BUILD_DIR [ROWS [IDLE_SECONDS]]   (default 2000, 20)
set -eu
build=$1
rows=${2:-2000}
kit=$(dirname "$0")/../../tests/support
exec "$kit/with-display.sh" --netns "$build/bench/proxy/proxy_catcher_bench" "$rows" "${3:-20}"
