#!/bin/sh
# Builds the echo reply fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it on a copy of the seed corpus.
#   tests/icmp/fuzz/run.sh [SECONDS]   (default 600)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="$root/fuzz-out/icmp"
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/EchoReplyFuzz.cpp" "$root/icmp/EchoSocket.cpp" "$root/sys/IcmpEcho.cpp" \
  "$root/sys/IcmpSocket.cpp" "$root/sys/InternetChecksum.cpp" "$root/sys/Clock.cpp" "$root/sys/Resolver.cpp" \
  -o "$out/echo_reply_fuzz"
cp -n "$here/corpus/"* "$out/corpus/" 2>/dev/null || true
cd "$out"
exec ./echo_reply_fuzz -max_total_time="${1:-600}" -max_len=4096 -print_final_stats=1 corpus
