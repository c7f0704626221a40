#!/usr/bin/env bash
# Runs the whole migration of a generated version-3 folder (20,000 clips by default) the way a
# user does (brevillon-make-sample, then brevillon-transfer-cli, which rewrites the four
# version-3 files when it ends) under AddressSanitizer + UndefinedBehaviorSanitizer with leak
# detection (build dir build-leak), or with --valgrind under Valgrind's memcheck on a release
# build (build-valgrind), and prints "no leak, no invalid access" or the findings. The data
# and the temporary files live on /dev/shm when it exists, so that the run is not held up by
# the disk's fsyncs.
#   usage: bench/leakcheck.sh [--valgrind] [CLIPS]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=asan
if [ "${1:-}" = --valgrind ]; then
  tool=valgrind
  shift
fi
clips=${1:-20000}
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
source bench/lib.sh
bench_work "$base" brevillon-leakcheck
log="$work/report.txt"

if [ $tool = asan ]; then
  dir=build-leak
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run=()
  pattern='ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:'
else
  dir=build-valgrind
  flags=(-DCMAKE_BUILD_TYPE=Release)
  kinds=definite,indirect,possible
  run=(valgrind --leak-check=full --show-leak-kinds=$kinds --errors-for-leak-kinds=$kinds
       --error-exitcode=3)
  pattern='Invalid (read|write|free)|uninitialised|(definitely|indirectly|possibly) lost: [1-9]'
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" -DBUILD_WINDOW=OFF -DBUILD_BENCH=OFF >/dev/null
ninja -C "$dir" -j2 brevillon-make-sample brevillon-transfer-cli >/dev/null

status=0
{
  "${run[@]}" "$dir/bin/brevillon-make-sample" --clips "$clips" --payload-size 2048 "$work/data" &&
    "${run[@]}" "$dir/bin/brevillon-transfer-cli" --v3 "$work/data/v3" --v4 "$work/data/v4" \
      --category-id 1 --quiet
} >"$log" 2>&1 || status=$?
findings=$(grep -E "$pattern" "$log" || true)

if [ $status -eq 0 ] && [ -z "$findings" ] && grep -qx "Finished inserting: $clips items" "$log"; then
  echo "$tool, $clips clips migrated: no leak, no invalid access"
else
  echo "$tool, $clips clips: FINDINGS (exit status $status)"
  cat "$log"
  exit 1
fi
