#!/usr/bin/env bash
# Builds the bridge's fuzz targets with clang (libFuzzer + AddressSanitizer) in a build
# directory of their own and runs each for a bounded time against its corpus.
#
#   tests/bridge/fuzz/run.sh [seconds per target, default 60]
#
# Exits non-zero when a target crashes or fails to build. New corpus entries that a run finds
# are written to a scratch copy, so the corpus in the repository only changes by hand.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
seconds="${1:-60}"
build="$repo/build/fuzz"

export CC=clang CXX=clang++
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON \
  -DQUORVANE_GTK=OFF -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" >/dev/null
targets=(scheme_request script_message image menu_definitions)
cmake --build "$build" --target $(printf 'bridge_%s_fuzzer ' "${targets[@]}")

status=0
for target in "${targets[@]}"; do
  binary="$(find "$build" -name "bridge_${target}_fuzzer" -type f -perm -u+x | head -n 1)"
  scratch="$build/corpus/$target"
  mkdir -p "$scratch" "$build/artifacts/$target"
  cp -n "$here/corpus/$target/"* "$scratch/" 2>/dev/null || true
  echo "== $target: ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$build/artifacts/$target/" -print_final_stats=1 "$scratch" \
      >"$build/$target.log" 2>&1; then
    echo "!! $target crashed; see $build/$target.log and $build/artifacts/$target/"
    tail -n 40 "$build/$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$target.log" || true
  fi
done
exit "$status"
