#!/bin/sh
# Builds the received-text fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it on a copy of its seed corpus.
#   tests/app/fuzz/run-received-text.sh [SECONDS]   (default 600)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="$root/fuzz-out/received-text"
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/ReceivedTextFuzz.cpp" "$root/app/ReceivedText.cpp" -o "$out/fuzz"
cp -n "$here/corpus-received-text/"* "$out/corpus/" 2>/dev/null || true
cd "$out"
exec ./fuzz -max_total_time="${1:-600}" -max_len=4096 -print_final_stats=1 corpus
