#!/bin/sh
# Builds the banner fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it on a copy of the seed corpus.
#   tests/app/fuzz/run.sh [SECONDS]   (default 600)
# A page that takes over 10 s to read counts as a finding (-timeout).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="$root/fuzz-out/banner"
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$here/BannerFuzz.cpp" "$root/app/AdBannerContent.cpp" -o "$out/banner_fuzz"
cp -n "$here/corpus/"* "$out/corpus/" 2>/dev/null || true
cd "$out"
exec ./banner_fuzz -max_total_time="${1:-600}" -max_len=65536 -timeout=10 -print_final_stats=1 corpus
