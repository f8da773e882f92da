#!/usr/bin/env bash
# Builds everything, checks its layout and runs clang-tidy over it, then every test: unit
# tests, engine tests and whole-program tests (under their own Xvfb, so no display is needed), the release build's
# main-thread tests, then the production Debian package and its lint, then every fuzz target
# for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_DEVELOPMENT=ON >/dev/null
cmake --build "$build" --parallel
# The tree's layout (.clang-format), then the checks of .clang-tidy over what the build
# compiled.
tools/lint.sh all "$build"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

# A release build leaves the main-thread checks out: the tests of those checks must skip there
# and everything else in their test programs pass. Only those two programs are built and run
# (the other tests do not depend on the build type).
release=build/release
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_DEVELOPMENT=ON >/dev/null
cmake --build "$release" --parallel --target platform_headless_test platform_gtk_tests
"$release"/tests/platform/headless/platform_headless_test --gtest_brief=1
ctest --test-dir "$release" --output-on-failure --timeout 600 -R '^platform_gtk_tests$'

# The production package as users get it (CTest has installed and run the development one).
deb=$(tools/package.sh | sed -n 's/^Package: //p')
# Everything lintian finds, pedantic findings included, fails the run, but for the words that
# strings(1) cuts out of the program's messages (README.md, Install): a "misspelling" that is
# the start of its correction.
findings=$({ lintian --no-cfg --pedantic --display-info "$deb" || true; } |
  awk '!($2 == "quorvane:" && $3 == "spelling-error-in-binary" && index($5, $4) == 1)')
if [ -n "$findings" ]; then
  echo "lintian: $findings" >&2
  exit 1
fi

# Every fuzz target briefly (eight targets, about two minutes of running in all):
# what their seed corpora reach, and a little past it. tools/fuzz.sh with minutes runs longer.
tools/fuzz.sh 12s
