#!/bin/sh
# Measures a Proxy Catcher run on the real page: the GUI event loop's longest
# stall while ROWS rows are added and checked. Runs in a network namespace of
# its own (made and removed here), under Xvfb.
#   run-catcher-bench.sh BUILD_DIR [ROWS [IDLE_SECONDS]]   (default 2000, 20)
set -eu
build=$1
rows=${2:-2000}
name="tarvelo-catcherbench-$$"
cleanup() { ip netns del "$name" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
ip netns add "$name"
ip -n "$name" link set lo up
ip netns exec "$name" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  "$build/bench/proxy/proxy_catcher_bench" "$rows" "${3:-20}"
