#!/bin/sh
# Installs the Debian package on this machine, tries the installed program as
# an ordinary user inside the group "tarvelo" and as one outside it, turns the
# capabilities off again through debconf, and purges the package. It changes
# the system (a package, a group, two users for the time of the test), so it
# is not part of ctest: run it as root on a machine where tarvelo is not
# installed.
#   tests/desktop/package-test.sh [build/tarvelo_VERSION_ARCH.deb]
# The package tarvelo-cli it depends on is taken from the same folder.
set -eu
deb=${1:-$(ls build/tarvelo_*.deb 2>/dev/null | head -n 1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no .deb given (make one: cd build && cpack -G DEB)"; exit 2; }
cli_deb=$(ls "$(dirname "$deb")"/tarvelo-cli_*.deb 2>/dev/null | head -n 1)
[ -n "$cli_deb" ] || { echo "no tarvelo-cli package beside $deb"; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 2; }
if dpkg-query -W -f='${Status}' tarvelo 2>/dev/null | grep -q installed; then
  echo "tarvelo is installed already: not touching it"; exit 2
fi

inside=tvin$$
outside=tvout$$
display=$((50 + $$ % 200))
work=$(mktemp -d /tmp/tarvelo-package-test-XXXXXX)
chmod 755 "$work"
failures=0
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  userdel "$inside" 2>/dev/null || true
  userdel "$outside" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' tarvelo 2>/dev/null | grep -q installed; then
    DEBIAN_FRONTEND=noninteractive dpkg --purge tarvelo >/dev/null 2>&1 || true
  fi
  if dpkg-query -W -f='${Status}' tarvelo-cli 2>/dev/null | grep -q installed; then
    DEBIAN_FRONTEND=noninteractive dpkg --purge tarvelo-cli >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

check() {  # check DESCRIPTION COMMAND...
  what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# As USER with that user's groups, in a network namespace of its own (only its
# lo; ICMP datagram sockets allowed to no group there).
as_user() {  # as_user USER COMMAND...
  user=$1; shift
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
    setpriv --reuid="$user" --regid="$user" --init-groups env HOME="$work/$user" "$@"
}

echo "== installing $deb with the capabilities granted"
echo "tarvelo tarvelo/capabilities boolean true" | debconf-set-selections
DEBIAN_FRONTEND=noninteractive dpkg -i "$cli_deb" "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
check "group tarvelo exists" sh -c "getent group tarvelo >/dev/null"
check "helper: root:tarvelo 0750" \
  test "$(stat -c '%U:%G %a' /usr/lib/tarvelo/tarvelo-privd)" = "root:tarvelo 750"
check "helper carries the capabilities, none inheritable" \
  sh -c 'getcap /usr/lib/tarvelo/tarvelo-privd | grep -q "cap_net_admin,cap_net_raw=ep"'
check "the program carries none" test -z "$(getcap /usr/lib/tarvelo/tarvelo)"
check "no privileged copy of the program" test ! -e /usr/lib/tarvelo/tarvelo-net
check "--version without a display" sh -c 'env -u DISPLAY tarvelo --version | grep -q "^Tarvelo Professional "'
check "desktop entry valid" desktop-file-validate /usr/share/applications/net.tarvelo.Professional.desktop
check "metainfo valid" appstreamcli validate --no-net /usr/share/metainfo/net.tarvelo.Professional.metainfo.xml

useradd --no-create-home --shell /bin/sh "$inside"
useradd --no-create-home --shell /bin/sh "$outside"
adduser --quiet "$inside" tarvelo
for u in "$inside" "$outside"; do mkdir -p "$work/$u"; chown "$u:$u" "$work/$u"; done

echo "== a user in the group"
as_user "$inside" tarvelo --check-privileges >"$work/in.txt" 2>&1 || true
cat "$work/in.txt"
check "member: ping 127.0.0.1 works" grep -q "^Ping 127.0.0.1: works (raw socket)" "$work/in.txt"
check "member: capture on lo works" grep -q "^Capture on lo: works" "$work/in.txt"
check "member: the program holds no capability" grep -q "^This program's capabilities: none" "$work/in.txt"

echo "== a user outside the group"
as_user "$outside" tarvelo --check-privileges >"$work/out.txt" 2>&1 || true
cat "$work/out.txt"
check "outsider: capture refused, with the reason" grep -q "^Capture on lo: refused (this user may not capture" "$work/out.txt"

echo "== the window, for both users, under Xvfb"
Xvfb ":$display" -nolisten tcp -ac -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
for u in "$inside" "$outside"; do
  DISPLAY=":$display" as_user "$u" tarvelo --page sniffer >"$work/gui-$u.log" 2>&1 &
  launched=$!
  found=""
  for _ in $(seq 1 40); do
    found=$(DISPLAY=":$display" xdotool search --name "^Tarvelo Professional" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && break
    sleep 0.25
  done
  check "$u: the window opens" test -n "$found"
  pid=$(DISPLAY=":$display" xdotool getwindowpid "$found" 2>/dev/null || true)
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
  check "$u: the launcher ran the program" test "$exe" = /usr/lib/tarvelo/tarvelo
  check "$u: the window holds no capability" \
    sh -c "! grep -E '^Cap(Prm|Eff|Amb):' /proc/$pid/status | grep -qv '0000000000000000\$'"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait "$launched" 2>/dev/null || true
done

echo "== the capabilities taken back through debconf"
echo "tarvelo tarvelo/capabilities boolean false" | debconf-set-selections
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure tarvelo >/dev/null 2>&1
check "helper: no capabilities" test -z "$(getcap /usr/lib/tarvelo/tarvelo-privd)"
as_user "$inside" tarvelo --check-privileges >"$work/in2.txt" 2>&1 || true
check "member now refused too" grep -q "^Capture on lo: refused" "$work/in2.txt"

echo "== purge"
userdel "$inside"; userdel "$outside"
DEBIAN_FRONTEND=noninteractive dpkg --purge tarvelo tarvelo-cli >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; failures=$((failures + 1)); }
check "no files left" sh -c '! test -e /usr/lib/tarvelo && ! test -e /usr/bin/tarvelo && ! test -e /usr/share/applications/net.tarvelo.Professional.desktop && ! test -e /usr/share/doc/tarvelo'
check "no group left" sh -c '! getent group tarvelo'
check "no override left" sh -c '! dpkg-statoverride --list /usr/lib/tarvelo/tarvelo-privd'
check "no debconf answer left" sh -c 'test -z "$(debconf-show tarvelo 2>/dev/null)"'

if [ "$failures" -eq 0 ]; then echo "package test: all passed"; else echo "package test: $failures failed"; exit 1; fi
