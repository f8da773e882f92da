#!/usr/bin/env bash
# The lint gate: the tree's layout (.clang-format) and the checks of .clang-tidy over every
# source file the build compiles, warnings as errors. Exits non-zero on the first part that
# finds something.
#
#   tools/lint.sh [all|format|tidy] [BUILD_DIR]
#
# `tidy` reads BUILD_DIR/compile_commands.json (default build/test, configured and built here
# when needed). Clang 14 tools, as Debian 12 has them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
part=${1:-all}
build=${2:-build/test}
folders='base|bridge|config|platform|services|shell|resources|tests|bench'

format() {
  git ls-files -- '*.cpp' '*.h' | xargs -r clang-format-14 --dry-run --Werror
  echo "lint: format clean"
}

tidy() {
  if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_DEVELOPMENT=ON >/dev/null
  fi
  # Sources include generated headers (the embedded page scripts, the build settings), which
  # only a build makes; up to date, this does nothing.
  cmake --build "$build" --parallel >/dev/null
  run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" -header-filter="^$root/($folders)/" \
    "^$root/($folders)/.*\.cpp\$" >"$build/clang-tidy.log" 2>&1 || {
    grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u >&2
    echo "lint: clang-tidy found the above (full output: $build/clang-tidy.log)" >&2
    return 1
  }
  echo "lint: clang-tidy clean"
}

case "$part" in
  all) format && tidy ;;
  format) format ;;
  tidy) tidy ;;
  *) echo "usage: tools/lint.sh [all|format|tidy] [BUILD_DIR]" >&2; exit 2 ;;
esac
