#!/bin/sh
# Runs a GUI test binary on an X display: the one in DISPLAY when it answers,
# otherwise a private Xvfb of 1024x768.
#   with-display.sh [--no-display] [--netns] BINARY [ARGS...]
# --no-display runs it without any display (an engine or command-line test
# that only needs the namespace).
# --netns runs it in a network namespace of its own whose resolver points at
# 127.0.0.1, so that lookups a test makes never leave this machine; there,
# the file TARVELO_TEST_HOSTS names (when set) is the hosts file.
set -eu
# GTK and its libraries keep caches alive until exit: leaks there are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# GTK, GLib and wx are not built with ThreadSanitizer: judge only calls made
# from our own code.
export TSAN_OPTIONS="${TSAN_OPTIONS:-} ignore_noninstrumented_modules=1"
netns=no
display=yes
if [ "${1:-}" = "--no-display" ]; then display=no; shift; fi
if [ "${1:-}" = "--netns" ]; then netns=yes; shift; fi

if [ "$netns" = yes ]; then
  name="tarvelo-test-$$"
  cleanup() { ip netns del "$name" 2>/dev/null || true; rm -rf "/etc/netns/$name"; }
  trap cleanup EXIT INT TERM
  ip netns add "$name"
  mkdir -p "/etc/netns/$name"
  echo "nameserver 127.0.0.1" > "/etc/netns/$name/resolv.conf"
  if [ -n "${TARVELO_TEST_HOSTS:-}" ]; then cp "$TARVELO_TEST_HOSTS" "/etc/netns/$name/hosts"; fi
  ip netns exec "$name" ip link set lo up
  set -- ip netns exec "$name" "$@"
fi

if [ "$display" = no ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY "$@"
elif [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$@"
else
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
fi
