#!/usr/bin/env bash
# Prints every performance figure of the shell beside its baseline from the same run:
# start-up and memory against the bare engine (bench/startup), bridge round trips against the
# bare transports (bench/bridge), the memory of page-made resources against its warm-up size
# (bench/bridge/resources_bench), the access check and URL parsing (Google Benchmark).
# Builds a Release development build of its own; needs no display (its own Xvfb) and binds
# its fixed port only inside a network namespace of its own. Not part of tools/test.sh: CI
# runs no timing.
#
#   tools/bench.sh [ROUNDS] [IDLE_SECONDS] [EARLIER_QUORVANE]
#     ROUNDS: start-up rounds, default 9; IDLE_SECONDS: how long each program is watched idle
#     after its load, default 30 (600 for the ten-minute run); EARLIER_QUORVANE: another
#     build of the program (a Release build of an earlier commit) whose start-up is measured
#     in the same rounds and printed beside
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_DEVELOPMENT=ON >/dev/null
cmake --build "$build" --parallel 6 --target quorvane bare_webkit bridge_bench resources_bench \
  quorvane_acl_bench quorvane_url_bench >/dev/null

rounds=${1:-9}
idle=${2:-30}
earlier=${3:-}
echo "== start-up and memory (quorvane / bare engine)"
# The session bus's own chatter (service activation) is not the figures'.
tests/e2e/in_private_network.sh dbus-run-session -- \
  python3 bench/startup/startup_bench.py "$build/quorvane" "$build/bench/startup/bare_webkit" "$rounds" "$idle" ${earlier:+"$earlier"} \
  2> >(grep -v -e '^dbus-daemon' -e '^SpiRegistry' >&2)

echo
echo "== bridge round trips (bridge / bare transport)"
tests/platform/gtk/run_with_xvfb.sh 1920x1080 "$build/bench/bridge/bridge_bench"

echo
echo "== images, trays and menus pages make (resident memory / after a warm-up)"
"$build/bench/bridge/resources_bench"

echo
echo "== access check and URL parsing"
# Medians of nine short repetitions: a neighbour's burst on a shared core then moves one
# repetition, not the figure.
micro=(--benchmark_min_time=0.1 --benchmark_repetitions=9 --benchmark_report_aggregates_only=true)
"$build/bench/bridge/acl/quorvane_acl_bench" "${micro[@]}"
"$build/bench/base/url/quorvane_url_bench" "${micro[@]}"

echo
size=$(mktemp)
strip -o "$size" "$build/quorvane"
echo "stripped quorvane: $(stat -c %s "$size") bytes"
rm -f "$size"
