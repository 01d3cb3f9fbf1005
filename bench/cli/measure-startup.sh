#!/bin/sh
# Start-up of tarvelo-cli against iputils ping, in the same run (hyperfine):
# --version, and one echo of 127.0.0.1 by each.
#   bench/cli/measure-startup.sh [BUILD_DIR]
set -eu
build=${1:-build}
cli="$build/tarvelo-cli"
[ -x "$cli" ] || { echo "no $cli (cmake --build $build --target tarvelo-cli)"; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps.sh --tests)"; exit 2; }
hyperfine -N --warmup 5 --min-runs 50 \
  "$cli --version" \
  "$cli ping -c 1 127.0.0.1" \
  "ping -c 1 127.0.0.1"
