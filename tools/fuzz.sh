#!/usr/bin/env bash
# Builds every fuzz target (the bridge's readers and the base parsers) with clang's
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer, in a build directory of
# their own, and runs each for the given time against its seed corpus.
#
#   tools/fuzz.sh [minutes per target, default 5; "20s" for seconds]
#
# Prints executions and crashes per target, and exits non-zero when a target crashes (or
# fails to build). What a run adds to a corpus goes to a scratch copy under the build
# directory, so the corpora in the repository only change by hand; crashing inputs are
# kept under build/fuzz-sanitizers/artifacts/<target>/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
limit="${1:-5}"
case "$limit" in
  *s) seconds="${limit%s}" ;;
  *) seconds=$((limit * 60)) ;;
esac
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "usage: $0 [minutes | <n>s]" >&2; exit 2; }
build="$repo/build/fuzz-sanitizers"

# name, corpus folder
targets=(
  "bridge_scheme_request_fuzzer tests/bridge/fuzz/corpus/scheme_request"
  "bridge_script_message_fuzzer tests/bridge/fuzz/corpus/script_message"
  "bridge_image_fuzzer tests/bridge/fuzz/corpus/image"
  "bridge_menu_definitions_fuzzer tests/bridge/fuzz/corpus/menu_definitions"
  "base_url_fuzzer tests/base/fuzz/corpus/url"
  "base_url_pattern_fuzzer tests/base/fuzz/corpus/url_pattern"
  "base_glob_fuzzer tests/base/fuzz/corpus/glob"
  "base_media_type_fuzzer tests/base/fuzz/corpus/media_type"
  "base_z85_fuzzer tests/base/fuzz/corpus/z85"
)

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON -DQUORVANE_GTK=OFF \
  -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" >/dev/null
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build "$build" --parallel "$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target "${names[@]}"

status=0
summary=()
for entry in "${targets[@]}"; do
  name="${entry%% *}"
  corpus="$repo/${entry#* }"
  binary="$(find "$build" -name "$name" -type f -perm -u+x | head -n 1)"
  scratch="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$scratch" "$artifacts"
  cp -n "$corpus/"* "$scratch/" 2>/dev/null || true
  echo "== $name: ${seconds}s"
  result=ok
  if ! "$binary" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 "$scratch" >"$build/$name.log" 2>&1; then
    result=crashed
    status=1
    tail -n 40 "$build/$name.log"
  fi
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$name.log" | tail -n 1)"
  crashes="$(find "$artifacts" -type f | wc -l)"
  summary+=("$(printf '%-30s %12s executions  %3s crashing inputs kept  %s' \
    "$name" "${executions:-?}" "$crashes" "$result")")
done

echo
echo "== fuzzing, ${seconds}s per target (logs and artifacts under $build)"
printf '%s\n' "${summary[@]}"
exit "$status"
