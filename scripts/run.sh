#!/bin/sh
# Starts Tarvelo Professional from this source tree, building it first when
# needed. The first time it also installs what is missing (Debian packages,
# through apt-get as root or sudo) and configures ./build, saying so as it
# goes; later starts only bring the build up to date (about a second when it
# is current). Arguments go to the program (./scripts/run.sh --page sniffer).
set -eu
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on. Start it from a desktop session," >&2
  echo "or under Xvfb: xvfb-run -a ./scripts/run.sh" >&2
  exit 1
fi
if [ ! -f build/CMakeCache.txt ] || [ ! -x build/tarvelo ]; then
  echo "run.sh: first start: checking the Debian packages the build needs..."
  ./scripts/install-deps.sh
  echo "run.sh: configuring the build in ./build ..."
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  echo "run.sh: building the program (a few minutes the first time)..."
  cmake --build build -j"$(nproc)" --target tarvelo
  echo "run.sh: built; starting ./build/tarvelo"
else
  # Quiet when there is nothing to do; the compiler's words when it fails.
  if ! cmake --build build -j"$(nproc)" --target tarvelo >build/run-build.log 2>&1; then
    cat build/run-build.log >&2
    exit 1
  fi
fi
exec ./build/tarvelo "$@"
