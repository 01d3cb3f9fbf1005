#!/bin/sh
# Fuzzes one target of tarvelo_fuzz_target(...) with libFuzzer (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer), on a copy of its seed
# corpus in fuzz-out/TARGET/corpus; findings are written to fuzz-out/TARGET.
#   tests/fuzz-run.sh TARGET [SECONDS]       fuzz (default 600 s)
#   tests/fuzz-run.sh --merge TARGET         merge fuzz-out/TARGET/corpus into
#                                            the target's seed folder (only
#                                            inputs that add coverage)
#   tests/fuzz-run.sh --list                 the targets
# Builds in build-fuzz (or $TARVELO_FUZZ_BUILD), configured here the first time.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TARVELO_FUZZ_BUILD:-$root/build-fuzz}"
merge=""
if [ "${1:-}" = "--merge" ]; then merge=1; shift; fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTARVELO_SANITIZE=address,undefined -DTARVELO_FUZZ=ON >/dev/null
fi
if [ "${1:-}" = "--list" ]; then
  ls "$build/fuzz" | sed -n 's/\.env$//p'
  exit 0
fi
target=${1:?"usage: $0 [--merge] TARGET [SECONDS] (--list shows the targets)"}
cmake --build "$build" --target "$target" -j"$(nproc)" >/dev/null
env="$build/fuzz/$target.env"
[ -f "$env" ] || { echo "no fuzz target $target" >&2; exit 2; }
binary="" corpus="" args=""
. "$env"
nm "$binary" | grep -q LLVMFuzzerRunDriver ||
  { echo "$binary is not a libFuzzer binary: is $build configured with clang and -DTARVELO_FUZZ=ON?" >&2; exit 2; }
out="$root/fuzz-out/$target"
mkdir -p "$out/corpus"
seeds=${corpus%% *}
if [ -n "$merge" ]; then
  # shellcheck disable=SC2086
  exec "$binary" $args -merge=1 "$seeds" "$out/corpus"
fi
for dir in $corpus; do cp -n "$dir"/* "$out/corpus/" 2>/dev/null || true; done
cd "$out"
# shellcheck disable=SC2086
exec "$binary" $args -max_total_time="${2:-600}" -print_final_stats=1 corpus
