#!/bin/sh
# The longest event-loop stalls of the GUI thread while the Whois page reads
# a slow server's answer and the TCP Send page takes a 1 MB reply and sends
# 1 MB to a slow reader, and while each page looks a name up that the name
# server never answers. Needs root (a network namespace of its own) and
# builds into ./build.
#   bench/tcpsend/measure-socket-pages.sh
set -eu
cd "$(dirname "$0")/../.."
cmake -S . -B build >/dev/null
cmake --build build -j2 --target socket_pages_stall >/dev/null
exec tests/support/with-display.sh --netns build/bench/tcpsend/socket_pages_stall "$@"
