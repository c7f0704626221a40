#!/usr/bin/env bash
# Unpack + pack of a large container against copying the same file twice with cp followed by
# sync, in the same run, plain and protected. The driver times its own unpack and pack (the
# deletion of the work files afterwards, which the store's close also does, is shown apart).
# Prints the medians, their ratio and the driver's peak resident memory.
#   bench/pack_ratio.sh [build-dir] [megabytes] [rounds]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
megabytes=${2:-200}
rounds=${3:-5}
driver="$build/bin/pack_driver"
bench_require "$build/bin" pack_driver
bench_work "${TMPDIR:-/tmp}" pack-ratio

now() { date +%s.%N; }
field() { awk -v k="$1" '$1 == k {print $2}'; }

for mode in plain protected; do
  password=""
  [ "$mode" = protected ] && password="bench-password"
  container="$work/$mode.qdb"
  "$driver" make "$container" "$megabytes" $password >/dev/null
  sync
  copies=() cycles=() removes=() peak=0
  for ((r = 0; r < rounds; r++)); do
    t0=$(now)
    cp "$container" "$work/copy1"
    cp "$container" "$work/copy2"
    sync
    t1=$(now)
    rm -f "$work/copy1" "$work/copy2"
    sync
    out=$("$driver" cycle "$container" $password)
    sync
    copies+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
    cycles+=("$(awk -v a="$(field unpack_s <<<"$out")" -v b="$(field pack_s <<<"$out")" \
      'BEGIN {print a + b}')")
    removes+=("$(field remove_s <<<"$out")")
    rss=$(field peak_rss_kb <<<"$out")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  copy=$(printf '%s\n' "${copies[@]}" | median)
  cycle=$(printf '%s\n' "${cycles[@]}" | median)
  remove=$(printf '%s\n' "${removes[@]}" | median)
  printf '%-9s %d MiB: cp x2 + sync %.3f s, unpack + pack %.3f s (then work files removed in %.3f s), ratio %.2f, peak RSS %d KiB\n' \
    "$mode" "$megabytes" "$copy" "$cycle" "$remove" \
    "$(awk -v a="$cycle" -v b="$copy" 'BEGIN {print a / b}')" "$peak"
  rm -f "$container"
done
