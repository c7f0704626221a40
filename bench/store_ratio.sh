#!/usr/bin/env bash
# The store against plain file reading, in the same run:
# 1. open + walk with Get of every item + close of a store of 100,000 items of 1 KB, read-only
#    and rewriting (the close packs the file again), against `cat FILE > /dev/null`: median
#    elapsed times and their ratios, and the store's CPU time (user + sys);
# 2. open + close (rewriting) of a 1 GiB store, with 64 KiB items and with 1 KiB items: peak
#    resident memory against the bound of 32 MiB plus the heap held by the open store's index.
# Exit status 1 when the memory bound does not hold.
#   bench/store_ratio.sh [build-dir] [rounds]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
rounds=${2:-5}
driver="$build/bin/store_driver"
bench_require "$build/bin" store_driver
bench_work "${TMPDIR:-/tmp}" store-ratio

field() { awk -v k="$1" '$1 == k {print $2}'; }
now() { date +%s.%N; }
# timed <name> <command...>: appends "elapsed cpu" of one run to $work/<name> (elapsed from the
# clock in nanoseconds, CPU from /usr/bin/time in hundredths of a second).
timed() {
  local name=$1
  shift
  local t0 t1
  t0=$(now)
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null
  t1=$(now)
  awk -v a="$t0" -v b="$t1" '{print b - a, $1 + $2}' "$work/time" >>"$work/$name"
}

file="$work/walk.qdb"
"$driver" make "$file" 100000 1024 >/dev/null
for ((r = 0; r < rounds; r++)); do
  timed cat cat "$file"
  timed read_only "$driver" walk "$file" --read-only
  timed rewriting "$driver" walk "$file"
done
cat_e=$(awk '{print $1}' "$work/cat" | median)
printf 'cat of %d bytes: %.4f s elapsed (median of %d)\n' "$(stat -c %s "$file")" "$cat_e" "$rounds"
for mode in read_only rewriting; do
  e=$(awk '{print $1}' "$work/$mode" | median)
  c=$(awk '{print $2}' "$work/$mode" | median)
  printf 'open + walk + Get x 100000 + close (%s): %.3f s elapsed, %.2f s CPU; ratio to cat: %.1f\n' \
    "$mode" "$e" "$c" "$(awk -v a="$e" -v b="$cat_e" 'BEGIN {print a / b}')"
done
rm -f "$file"

status=0
for item_bytes in 65536 1024; do
  file="$work/large.qdb"
  "$driver" make "$file" $((1073741824 / item_bytes)) "$item_bytes" >/dev/null
  out=$("$driver" open-close "$file")
  peak=$(field peak_rss_kb <<<"$out")
  index=$(field index_heap_kb <<<"$out")
  limit=$((32 * 1024 + index))
  verdict=ok
  [ "$peak" -lt "$limit" ] || { verdict=OVER; status=1; }
  printf 'open + close of 1 GiB, %d items of %d bytes: peak RSS %d KiB (before open %d KiB, index heap %d KiB, bound %d KiB) %s\n' \
    "$(field items <<<"$out")" "$item_bytes" "$peak" "$(field rss_before_kb <<<"$out")" \
    "$index" "$limit" "$verdict"
  rm -f "$file"
done
exit $status
