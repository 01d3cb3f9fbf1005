#!/bin/sh
# Builds the capture-file fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer; Debian's libpcap does the reading) and runs it on
# a copy of the seed corpus.
#   tests/capture/fuzz/run-pcap.sh [SECONDS]   (default 300)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="$root/fuzz-out/pcap"
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/PcapFuzz.cpp" "$root/capture/FrameFiles.cpp" "$root/capture/FrameStore.cpp" \
  "$root/capture/FrameDecoder.cpp" "$root/capture/Filters.cpp" "$root/capture/FrameRecord.cpp" \
  "$root/sys/PcapFile.cpp" -lpcap -o "$out/pcap_fuzz"
cp -n "$here/pcap-corpus/"* "$out/corpus/" 2>/dev/null || true
cd "$out"
exec ./pcap_fuzz -max_total_time="${1:-300}" -max_len=8192 -timeout=10 -print_final_stats=1 corpus
