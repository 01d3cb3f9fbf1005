#!/bin/sh
# Starts Tarvelo Professional. The program itself never holds a capability:
# when a page needs a raw socket, a capture or the cutting of a connection,
# it starts its helper tarvelo-privd beside it, which alone carries
# cap_net_raw and cap_net_admin (installed from the package: for the members
# of the group "tarvelo" only).
real=$(readlink -f "$0")
dir="${real%/*}/../lib/tarvelo"
# A first argument that names a command runs the command-line front end.
case "${1:-}" in
  ping|trace|scan|lookup|whois|send|adapters|ports|procs|capture|proxies)
    exec "$dir/tarvelo-cli" "$@" ;;
esac
exec "$dir/tarvelo" "$@"
