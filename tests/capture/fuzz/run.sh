#!/bin/sh
# Builds the frame fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it on a copy of the seed corpus.
#   tests/capture/fuzz/run.sh [SECONDS]   (default 600)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="$root/fuzz-out/capture"
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/FrameFuzz.cpp" "$root/capture/FrameDecoder.cpp" "$root/capture/Filters.cpp" \
  "$root/capture/FrameRecord.cpp" -o "$out/frame_fuzz"
cp -n "$here/corpus/"* "$out/corpus/" 2>/dev/null || true
cd "$out"
exec ./frame_fuzz -max_total_time="${1:-600}" -max_len=4096 -print_final_stats=1 corpus
