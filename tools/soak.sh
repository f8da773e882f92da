#!/usr/bin/env bash
# The bridge under a long mixed load in WebKitGTK (bench/soak): one page makes at least 50,000
# calls per minute of the run over both transports, with channel streams, event round trips,
# listeners left for the page load's end, images made and left open, and a reload every few
# thousand calls, and the run prints replies expected and received and the memory
# of every process at its start, middle and end. Exits non-zero when anything went missing
# or memory grew past the bound. Builds a Release development build of its own; its own
# Xvfb, session bus and network namespace. Not part of tools/test.sh (which only builds it).
#
#   tools/soak.sh [MINUTES]     (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_DEVELOPMENT=ON >/dev/null
cmake --build "$build" --parallel 6 --target soak_host >/dev/null

export NO_AT_BRIDGE=1 GDK_BACKEND=x11
tests/e2e/in_private_network.sh tests/platform/gtk/run_with_xvfb.sh 1920x1080 \
  "$build/bench/soak/soak_host" "${1:-20}" \
  2> >(grep --line-buffered -v -e '^dbus-daemon' -e '^SpiRegistry' >&2)
