#!/bin/sh
# Installs what is missing, builds, and runs every test: once in a plain
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer; then,
# where clang is installed, builds the fuzz targets as libFuzzer binaries
# (build-fuzz) and replays their corpora.
# Needs root (or sudo) for the tests that use network namespaces, raw
# sockets and capture. GUI tests run under Xvfb when no display is set.
# Every test has its own timeout (tests/CMakeLists.txt).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
jobs=$(nproc)
for variant in plain asan; do
  dir=build
  flags=""
  # The benchmarks are built once, in the plain build.
  if [ "$variant" = asan ]; then dir=build-asan; flags="-DTARVELO_SANITIZE=address,undefined -DTARVELO_BENCH=OFF"; fi
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON $flags >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== tests ($variant build)"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
done
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTARVELO_SANITIZE=address,undefined -DTARVELO_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzzers
  echo "== fuzz corpus replays (libFuzzer build)"
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz
else
  echo "== no clang++: fuzz targets only replayed by the plain and asan builds"
fi
