#!/bin/sh
# Installs the build into a private prefix as the package would leave it
# (the helper root:GROUP 0750 with cap_net_raw,cap_net_admin+ep, nothing
# else with a capability), then runs the privilege test beside the
# installed program as nobody in that group, and as nobody outside it.
#   as-group-member.sh BUILD_DIR PRIVD_TEST_BINARY
set -eu
build=$1
binary=$2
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
# The test stands where the program stands, so it finds the helper the same way.
cp "$binary" "$lib/privd_test"
chmod 755 "$lib/privd_test"
home="$dest/home"
mkdir "$home"
chown 65534:65534 "$home"
#   as_nobody GROUPS_OPTION GTEST_FILTER
as_nobody() {
  env -i HOME="$home" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    setpriv --reuid=65534 --regid=65534 "$1" --inh-caps=-all "$lib/privd_test" --gtest_filter="$2"
}
echo "== as a member of the group"
as_nobody --groups="$group" 'Unprivileged.*'
echo "== as a user outside it"
as_nobody --clear-groups 'OutsideGroup.*'
