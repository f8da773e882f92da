#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, engine tests and whole-program tests
# (under their own Xvfb, so no display is needed), then the production Debian package and its
# lint, then every fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_DEVELOPMENT=ON >/dev/null
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

# The production package as users get it (CTest has installed and run the development one).
deb=$(tools/package.sh | sed -n 's/^Package: //p')
lintian --no-cfg --fail-on error "$deb"

# Every fuzz target briefly (eight targets, about two minutes of running in all):
# what their seed corpora reach, and a little past it. tools/fuzz.sh with minutes runs longer.
tools/fuzz.sh 12s
