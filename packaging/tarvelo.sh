#!/bin/sh
# Starts Tarvelo Professional. Installed from the package, the program has a
# privileged copy (cap_net_raw and cap_net_admin) that only members of the
# group "tarvelo" may run; everybody else runs the plain copy, whose pages say
# what Linux refuses them.
real=$(readlink -f "$0")
dir="${real%/*}/../lib/tarvelo"
# A first argument that names a command runs the command-line front end.
case "${1:-}" in
  ping|trace|scan|lookup|whois|send|adapters|ports|procs|capture|proxies)
    exec "$dir/tarvelo-cli" "$@" ;;
esac
if [ -x "$dir/tarvelo-net" ] && [ -f "$dir/tarvelo-net" ]; then
  exec "$dir/tarvelo-net" "$@"
fi
exec "$dir/tarvelo" "$@"
