#!/bin/sh
# Installs what is missing, builds, and starts Tarvelo Professional.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tarvelo
exec ./build/tarvelo
