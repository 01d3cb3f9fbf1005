#!/bin/sh
# Installs what is missing, builds, and runs every test: once in a plain
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Needs root (or sudo) for the tests that use network namespaces, raw
# sockets and capture. GUI tests run under Xvfb when no display is set.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
jobs=$(nproc)
for variant in plain asan; do
  dir=build
  flags=""
  if [ "$variant" = asan ]; then dir=build-asan; flags="-DTARVELO_SANITIZE=address,undefined"; fi
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON $flags >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== tests ($variant build)"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
done
