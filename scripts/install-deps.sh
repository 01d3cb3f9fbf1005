#!/bin/sh
# Installs the Debian packages the build needs (and, with --tests, what the
# tests and benchmarks need). Only missing packages are installed; apt-get
# runs as root or through sudo.
set -eu
pkgs="cmake g++ make pkg-config libwxgtk3.2-dev libfontconfig-dev libpcap-dev libcurl4-openssl-dev ca-certificates"
if [ "${1:-}" = "--tests" ]; then
  pkgs="$pkgs libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils libx11-dev xdotool \
iproute2 tshark nmap iputils-ping procps imagemagick clang libclang-rt-14-dev \
traceroute mtr-tiny whois openssl libssl-dev nftables jq bc \
xclip lintian appstream desktop-file-utils dpkg-dev fakeroot libcap2-bin util-linux adduser hyperfine groff-base"
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
echo "Installing:$missing"
$as_root apt-get update -qq
# tshark asks whether ordinary users may capture: answer no, without a prompt.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $as_root debconf-set-selections
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
