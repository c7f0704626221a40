#!/usr/bin/env bash
# Unpack + pack of a large container against copying the same file twice with cp and a sync,
# in the same run, plain and protected. Prints the median times, their ratios and the
# driver's peak resident memory.
#   bench/pack_ratio.sh [build-dir] [megabytes] [rounds]
set -euo pipefail
build=${1:-build}
megabytes=${2:-200}
rounds=${3:-3}
driver="$build/bin/pack_driver"
[ -x "$driver" ] || { echo "build $driver first (ninja -C $build pack_driver)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pack-ratio-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The driver's work files go to its private temporary folder: keep it on the same drive.
export TMPDIR="$work"

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for mode in plain protected; do
  password=""
  [ "$mode" = protected ] && password="bench-password"
  container="$work/$mode.qdb"
  "$driver" make "$container" "$megabytes" $password >/dev/null
  sync
  copies=() cycles=() peak=0
  for ((r = 0; r < rounds; r++)); do
    t0=$(now)
    cp "$container" "$work/copy1"
    cp "$container" "$work/copy2"
    sync
    t1=$(now)
    rm -f "$work/copy1" "$work/copy2"
    sync
    t2=$(now)
    rss=$("$driver" cycle "$container" $password | awk '/peak_rss_kb/ {print $2}')
    t3=$(now)
    copies+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
    cycles+=("$(awk -v a="$t2" -v b="$t3" 'BEGIN {print b - a}')")
    [ "$rss" -gt "$peak" ] && peak=$rss
    sync
  done
  copy=$(printf '%s\n' "${copies[@]}" | median)
  cycle=$(printf '%s\n' "${cycles[@]}" | median)
  printf '%-9s %d MiB: cp x2 + sync %.3f s, unpack + pack %.3f s, ratio %.2f, peak RSS %d KiB\n' \
    "$mode" "$megabytes" "$copy" "$cycle" "$(awk -v a="$cycle" -v b="$copy" 'BEGIN {print a / b}')" "$peak"
  rm -f "$container"
done
