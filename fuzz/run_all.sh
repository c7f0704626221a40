#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs them one after the other, each for SECONDS (default 600), one process
# at a time. Each run starts from the target's seed corpus (fuzz/corpus/<target>/) and its
# regressions (fuzz/regressions/<target>/) and grows a working corpus in
# build-fuzz/fuzz-work/<target>/; an input that crashes, leaks or runs longer than 30 seconds
# is saved in build-fuzz/fuzz-artifacts/<target>/ and belongs, once fixed, in
# fuzz/regressions/<target>/ (an artifact stays reported until it is removed). Temporary files
# go to /dev/shm unless TMPDIR is set. Prints one line per target with its executions; exits 1
# when any target found something.
#   usage: fuzz/run_all.sh [SECONDS] [TARGET...]     (TARGET: expand, container, ...)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
dir=build-fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

cmake -S . -B "$dir" -G Ninja -DBUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DBUILD_WINDOW=OFF -DBUILD_BENCH=OFF >/dev/null
ninja -C "$dir" -j2 "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=detect_leaks=1
# Targets that write files (container, store) run many times faster on a tmpfs; their files
# go to a scratch folder removed at the end.
base=${TMPDIR:-/tmp}
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
TMPDIR=$(mktemp -d "$base/brevillon-fuzz-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
summary=()
for target in "${targets[@]}"; do
  work="$dir/fuzz-work/$target"
  artifacts="$dir/fuzz-artifacts/$target"
  log="$dir/fuzz-logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  seeds=()
  for folder in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    [ -d "$folder" ] && seeds+=("$folder")
  done
  echo "== $target: ${seconds}s, log in $log"
  result=ok
  "$dir/bin/${target}_fuzz" "$work" "${seeds[@]}" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 ||
    result=FAILED
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  found=$(find "$artifacts" -type f | wc -l)
  if [ "$result" != ok ] || [ "$found" -gt 0 ]; then
    result="FOUND: $(find "$artifacts" -type f -printf '%f ')"
    status=1
  fi
  summary+=("$(printf '%-12s %6ss %12s executions %6s corpus files  %s' "$target" "$seconds" \
    "${executions:-?}" "$(find "$work" -type f | wc -l)" "$result")")
done
printf '%s\n' "${summary[@]}"
exit $status
