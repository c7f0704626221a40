#!/usr/bin/env bash
# Runs the whole migration of a generated version-3 folder (20,000 clips by default) under
# AddressSanitizer + UndefinedBehaviorSanitizer with leak detection (build-leak), or under
# Valgrind's memcheck on a release build (build-valgrind) with --valgrind, and prints
# "no leak, no invalid access" or the findings. The folder and the temporary files live on
# /dev/shm when it exists, so that the run measures memory, not the disk's fsyncs.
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
work=$(mktemp -d "$base/brevillon-leakcheck-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
log="$work/report.txt"

if [ $tool = asan ]; then
  dir=build-leak
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON \
    -DBUILD_WINDOW=OFF -DBUILD_BENCH=ON >/dev/null
  ninja -C "$dir" -j2 transfer_driver >/dev/null
  status=0
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/bin/transfer_driver" "$work/data" "$clips" >"$log" 2>&1 || status=$?
  findings=$(grep -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log" || true)
else
  dir=build-valgrind
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_WINDOW=OFF \
    -DBUILD_BENCH=ON >/dev/null
  ninja -C "$dir" -j2 transfer_driver >/dev/null
  status=0
  kinds=definite,indirect,possible
  valgrind --leak-check=full --show-leak-kinds=$kinds --errors-for-leak-kinds=$kinds \
    --error-exitcode=3 "$dir/bin/transfer_driver" "$work/data" "$clips" >"$log" 2>&1 ||
    status=$?
  findings=$(grep -E 'Invalid (read|write|free)|uninitialised|(definitely|indirectly|possibly) lost: [1-9]' \
    "$log" || true)
fi

grep -E '^(clips written|Finished inserting)' "$log" || true
if [ $status -eq 0 ] && [ -z "$findings" ]; then
  echo "$tool, $clips clips: no leak, no invalid access"
else
  echo "$tool, $clips clips: FINDINGS (exit status $status)"
  cat "$log"
  exit 1
fi
