#!/bin/sh
# Frames kept, and frames a second, by the Sniffer's capture run opened
# directly (root) and through the helper tarvelo-privd (the same run without
# capabilities), against dumpcap -B 16, all three on the same flood at once:
#   ping:  a flood ping of 127.0.0.1 (COUNT requests: twice as many frames) on lo
#   veth:  VETH_FRAMES full-size (1514-byte) frames at line rate into a veth
# Everything happens in two network namespaces of its own (as root).
# RUNS times each (the veth flood only when COUNT is 0).
#   bench/capture/privd-capture-bench.sh BUILD_DIR [COUNT [VETH_FRAMES [RUNS]]]
# The full-size flood, three runs:
#   bench/capture/privd-capture-bench.sh build 0 200000 3
set -eu
build=$(readlink -f "$1")
count=${2:-20000}
veth_frames=${3:-200000}
runs=${4:-1}
[ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 2; }
bin="$build/bench/capture/privd_capture"
export TARVELO_PRIVD="$build/tarvelo-privd"
a=tvpb$$a
b=tvpb$$b
work=$(mktemp -d /tmp/tarvelo-privd-bench-XXXXXX)
chmod 755 "$work"
cleanup() { ip netns del "$a" 2>/dev/null || true; ip netns del "$b" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
ip netns add "$a"
ip netns add "$b"
ip -n "$a" link set lo up
ip -n "$a" link add tvb0 type veth peer name tvb1 netns "$b"
ip -n "$a" link set tvb0 up
ip -n "$b" link set tvb1 up
in_a() { ip netns exec "$a" "$@"; }

# run LOAD_NAME DEVICE LOAD_COMMAND...: the three captures start, the load
# runs, and a second after it ended the captures are told to stop.
run() {
  name=$1 device=$2
  shift 2
  in_a "$bin" count "$device" 120 direct >"$work/direct" &
  direct=$!
  in_a "$bin" count "$device" 120 helper >"$work/helper" &
  helper=$!
  in_a dumpcap -q -B 16 -i "$device" -a duration:120 -w "$work/dumpcap.pcap" 2>/dev/null &
  dumpcap=$!
  sleep 1.5
  started=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  ended=$(date +%s.%N)
  sleep 1
  # ip netns exec runs each in place: these are the programs themselves.
  kill -INT "$direct" "$helper" "$dumpcap"
  wait "$direct" "$helper" "$dumpcap" || true
  flood=$(echo "$ended - $started" | bc -l)
  dumped=$(capinfos -M -c "$work/dumpcap.pcap" | awk '/Number of packets/ {print $NF}')
  printf '%-5s flood %.2f s\n' "$name" "$flood"
  for who in direct helper; do
    kept=$(awk '{print $2}' "$work/$who")
    lost=$(awk '{print $4}' "$work/$who")
    printf '  %-8s kept %7d (kernel drops %d), %8.0f frames/s\n' "$who" "$kept" "$lost" "$(echo "$kept / $flood" | bc -l)"
  done
  printf '  %-8s kept %7d, %8.0f frames/s\n' "dumpcap" "$dumped" "$(echo "$dumped / $flood" | bc -l)"
}

i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  [ "$count" -eq 0 ] || run ping lo in_a ping -f -q -c "$count" 127.0.0.1
  run veth tvb0 ip netns exec "$b" "$bin" send tvb1 "$veth_frames" 1514
done
