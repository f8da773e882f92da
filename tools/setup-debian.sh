#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quorvane need.
# Installs only what is missing; needs root (or sudo) only then.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config python3 clang libclang-rt-14-dev
  # the lint gate (tools/lint.sh)
  clang-format-14 clang-tidy-14
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nlohmann-json3-dev libsimdjson-dev libpng-dev libjpeg62-turbo-dev libicu-dev libasio-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # a display and a desktop session for the real window, and tools to look at it
  xvfb xauth openbox dbus dbus-x11 libglib2.0-bin xdotool x11-utils x11-xserver-utils imagemagick xclip
  # a stand-in tray host on the tests' session bus
  python3-gi
  # a Wayland compositor for the whole-program tests' Wayland sessions
  weston
  # the system opener for external links and the launcher of named applications
  xdg-utils libgtk-3-bin
  # the engine's spell checker's en_US dictionary, for the spelling entries' engine test
  hunspell-en-us
  # a private network namespace for the tests that bind a fixed port
  iproute2 util-linux
  # the Debian package: CPack's tools (dpkg-shlibdeps, file, gzip) and the validators
  dpkg-dev file gzip lintian desktop-file-utils appstream
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
