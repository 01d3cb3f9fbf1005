#!/bin/sh
# Builds the two proxy fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs one on a copy of its seed corpus.
#   tests/proxy/fuzz/run.sh script|table [SECONDS]   (default 600)
# A page that takes over 10 s to read counts as a finding (-timeout).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
which=${1:?script or table}
out="$root/fuzz-out/proxy-$which"
mkdir -p "$out/corpus"
case "$which" in
  script) src="$here/SiteScriptFuzz.cpp"; max=8192 ;;
  table) src="$here/TableFuzz.cpp"; max=65536 ;;
  *) echo "unknown fuzzer $which" >&2; exit 2 ;;
esac
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$src" "$root/proxy/ProxySiteList.cpp" "$root/proxy/ProxyTable.cpp" "$root/app/ProgramDir.cpp" \
  -o "$out/fuzz"
cp -n "$here/corpus-$which/"* "$out/corpus/" 2>/dev/null || true
cd "$out"
exec ./fuzz -max_total_time="${2:-600}" -max_len="$max" -timeout=10 -print_final_stats=1 corpus
