#!/bin/sh
# Runs a GUI test binary as the ordinary user nobody, with no capabilities,
# on the display that with-display.sh opened (its cookie copied where that
# user may read it).
#   as-ordinary-user.sh BINARY [ARGS...]
set -eu
home=$(mktemp -d /tmp/tarvelo-nobody-XXXXXX)
trap 'rm -rf "$home"' EXIT INT TERM
if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then
  cp "$XAUTHORITY" "$home/Xauthority"
  export XAUTHORITY="$home/Xauthority"
fi
chown -R 65534:65534 "$home"
export HOME="$home"
# The binary's directory must be reachable for nobody (build trees under
# /root are not): run a copy from the private home.
cp "$1" "$home/test-binary"
chown 65534:65534 "$home/test-binary"
shift
exec setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all \
  "$home/test-binary" "$@"
