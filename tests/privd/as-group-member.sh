#!/bin/sh
# Installs the build into a private prefix as the package would leave it
# (the helper root:GROUP 0750 with cap_net_raw,cap_net_admin+ep, nothing
# else with a capability), then runs a test binary beside the installed
# program (so it finds the helper as the program does) as nobody in that
# group, and, when a second filter is given, as nobody outside it. On the
# display that with-display.sh opened, its cookie is copied for nobody.
#   as-group-member.sh BUILD_DIR TEST_BINARY MEMBER_FILTER [OUTSIDER_FILTER]
set -eu
build=$1
binary=$2
member=$3
outsider=${4:-}
group=48213  # a group number no account uses
dest=$(mktemp -d /tmp/tarvelo-privd-test-XXXXXX)
chmod 755 "$dest"
trap 'rm -rf "$dest"' EXIT INT TERM
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$dest/usr" >/dev/null
lib="$dest/usr/lib/tarvelo"
helper="$lib/tarvelo-privd"
chown "root:$group" "$helper"
chmod 0750 "$helper"
setcap cap_net_raw,cap_net_admin+ep "$helper"
[ -z "$(getcap "$lib/tarvelo")" ] || fail "the program carries capabilities"
getcap "$helper" | grep -q 'cap_net_admin,cap_net_raw=ep' || fail "the helper lacks its capabilities"
cp "$binary" "$lib/test-binary"
chmod 755 "$lib/test-binary"
home="$dest/home"
mkdir "$home"
xauth=""
if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then
  cp "$XAUTHORITY" "$home/Xauthority"
  xauth="XAUTHORITY=$home/Xauthority"
fi
chown -R 65534:65534 "$home"
# The sanitizers' settings go along (with-display.sh turns leak reports of
# the toolkit's libraries off).
sanitizer=""
[ -n "${ASAN_OPTIONS:-}" ] && sanitizer="ASAN_OPTIONS=$ASAN_OPTIONS"
#   as_nobody GROUPS_OPTION GTEST_FILTER
as_nobody() {
  env -i HOME="$home" PATH=/usr/sbin:/usr/bin:/sbin:/bin DISPLAY="${DISPLAY:-}" $xauth $sanitizer \
    setpriv --reuid=65534 --regid=65534 "$1" --inh-caps=-all "$lib/test-binary" --gtest_filter="$2"
}
echo "== as a member of the group"
as_nobody --groups="$group" "$member"
if [ -n "$outsider" ]; then
  echo "== as a user outside it"
  as_nobody --clear-groups "$outsider"
fi
