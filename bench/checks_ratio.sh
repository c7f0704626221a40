#!/usr/bin/env bash
# The cost of the checked run's two reading passes against the writing they surround: the
# pre-flight scan (every clip read, payloads digested, the category's rows compared) and the
# verification (every written row and payload read back by row id and compared), timed inside
# one run by checks_driver, on fresh copies of one generated data set
# (brevillon-make-sample --clips N --payload-size BYTES). Prints every round and the medians of
# scan/write and verify/write. With MEMORY=1 it also prints the peak memory of a dry run
# (brevillon-transfer-cli --dry-run, the scan alone) on the same data.
#   bench/checks_ratio.sh [build-dir] [clips] [payload-bytes] [rounds]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
clips=${2:-2000}
payload=${3:-1024}
rounds=${4:-5}
bin="$build/bin"
bench_require "$bin" brevillon-make-sample brevillon-transfer-cli checks_driver
# On the build's disk, not a memory file system: the commits are what the writing costs.
bench_work "$build" checks-ratio

"$bin/brevillon-make-sample" --clips "$clips" --payload-size "$payload" "$work/template" >/dev/null

scans=() writes=() verifies=() scan_ratios=() verify_ratios=()
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$work/run"
  cp -r "$work/template" "$work/run"
  sync
  read -r scan write verify written payloads < <("$bin/checks_driver" "$work/run/v3" "$work/run/v4" 1)
  sr=$(awk -v a="$scan" -v b="$write" 'BEGIN {printf "%.4f", a / b}')
  vr=$(awk -v a="$verify" -v b="$write" 'BEGIN {printf "%.4f", a / b}')
  printf 'round %d: %d clips, %d payloads: scan %.3f s, write %.3f s, verify %.3f s; scan/write %s, verify/write %s\n' \
    "$r" "$written" "$payloads" "$scan" "$write" "$verify" "$sr" "$vr"
  scans+=("$scan") writes+=("$write") verifies+=("$verify")
  scan_ratios+=("$sr") verify_ratios+=("$vr")
done
printf '%d clips of %d-byte payloads, %d rounds: median scan %.3f s, write %.3f s, verify %.3f s; median scan/write %.4f, verify/write %.4f\n' \
  "$clips" "$payload" "$rounds" \
  "$(printf '%s\n' "${scans[@]}" | median)" "$(printf '%s\n' "${writes[@]}" | median)" \
  "$(printf '%s\n' "${verifies[@]}" | median)" \
  "$(printf '%s\n' "${scan_ratios[@]}" | median)" "$(printf '%s\n' "${verify_ratios[@]}" | median)"

if [ "${MEMORY:-0}" = 1 ]; then
  rm -rf "$work/run"
  cp -r "$work/template" "$work/run"
  size=$(du -sm "$work/run/v3" | cut -f1)
  kb=$( { /usr/bin/time -f '%M' "$bin/brevillon-transfer-cli" --v3 "$work/run/v3" \
          --v4 "$work/run/v4" --category-id 1 --dry-run >/dev/null; } 2>&1 | tail -1)
  printf 'dry run (scan alone) over a %d MB version-3 folder: peak memory %d MB\n' \
    "$size" "$((kb / 1024))"
fi
