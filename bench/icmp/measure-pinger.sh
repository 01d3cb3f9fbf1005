#!/bin/sh
# Round-trip times of the Pinger page for 127.0.0.1, ::1 and an IPv6 host two
# hops away against iputils ping (ping -6) in
# the same run, and the CPU a run uses. Needs root (a network namespace of
# its own, a silent host in another one) and builds into ./build.
#   bench/icmp/measure-pinger.sh [LOOPS [LOST]]     (defaults 100 and 2)
set -eu
cd "$(dirname "$0")/../.."
cmake -S . -B build >/dev/null
cmake --build build -j2 --target pinger_measure >/dev/null
exec tests/support/with-display.sh --netns build/bench/icmp/pinger_measure "$@"
