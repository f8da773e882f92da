#!/usr/bin/env bash
# Builds the Debian package of Quorvane: a production build of the program with its desktop
# entry, icons and AppStream file, packed by CPack into out/quorvane_<version>_<arch>.deb.
#
# Arguments are CMake settings for that build, for example
#   bash tools/package.sh -DQUORVANE_PRODUCTION_HOST=app.quorvane.com \
#     -DQUORVANE_PACKAGE_MAINTAINER="Quorvane packaging <packages@quorvane.com>"
# Like any CMake setting they stay in build/package's cache for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_DEVELOPMENT=OFF \
  "$@" >/dev/null
# Only what the package holds: the program and the compressed documents (cmake/install.cmake).
# Its progress goes to stderr: stdout names the package made, for scripts (tools/test.sh).
cmake --build "$build" --parallel --target quorvane quorvane_install_docs >&2
# A folder of its own per run, so that out/ receives exactly the package just made.
staging=$(mktemp -d "$build/cpack.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$staging" >/dev/null
mkdir -p out
for deb in "$staging"/*.deb; do
  cp "$deb" out/
  echo "Package: out/$(basename "$deb")"
done
