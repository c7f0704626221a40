#!/usr/bin/env bash
# What writing each clip in a transaction of its own costs against the former default mode, in
# one run, on the same generated clips (1 KB payloads), each from a fresh copy:
#   before  migrate_baseline: per clip the CLIPDATA insert, the Blobs insert on a second
#           connection and the link update, each committing by itself (three commits a clip);
#   after   migrate_baseline --batched=1: the same three statements on one connection, one
#           transaction (one commit) per clip, as the default mode now writes;
#   cli     the whole default-mode migration with brevillon-transfer-cli (scan, one commit per
#           clip, verification, version-3 files rewritten).
# The three alternate within each round; prints every round, the medians, and the median
# ratios before / after and before / cli.
#   bench/commit_ratio.sh [build-dir] [clips] [rounds]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
clips=${2:-2000}
rounds=${3:-3}
bin="$build/bin"
bench_require "$bin" brevillon-make-sample brevillon-transfer-cli migrate_baseline
# On the build's disk, not a memory file system: the commits are what costs.
bench_work "$build" commit-ratio
"$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/template" >/dev/null

TIMEFORMAT='%R'
# timed <which>: runs it on a fresh copy and prints its wall time in seconds.
timed() {
  rm -rf "$work/run"
  cp -r "$work/template" "$work/run"
  sync
  local db="$work/run/v4/brevillon.db3"
  case $1 in
    before) { time "$bin/migrate_baseline" "$db" "$clips" 1024 >/dev/null; } 2>&1 ;;
    after) { time "$bin/migrate_baseline" "$db" "$clips" 1024 --batched=1 >/dev/null; } 2>&1 ;;
    cli) { time "$bin/brevillon-transfer-cli" --v3 "$work/run/v3" --v4 "$work/run/v4" \
      --category-id 1 --quiet >/dev/null; } 2>&1 ;;
  esac
}

declare -A walls=()
after_ratios=() cli_ratios=()
for ((r = 1; r <= rounds; r++)); do
  case $((r % 3)) in
    1) order="before after cli" ;;
    2) order="after cli before" ;;
    0) order="cli before after" ;;
  esac
  declare -A wall=()
  for which in $order; do wall[$which]=$(timed "$which"); done
  a=$(awk -v x="${wall[before]}" -v y="${wall[after]}" 'BEGIN {printf "%.2f", x / y}')
  c=$(awk -v x="${wall[before]}" -v y="${wall[cli]}" 'BEGIN {printf "%.2f", x / y}')
  printf 'round %d: before %.2f s, after %.2f s, cli %.2f s; before/after %s, before/cli %s\n' \
    "$r" "${wall[before]}" "${wall[after]}" "${wall[cli]}" "$a" "$c"
  for which in before after cli; do walls[$which]+="${wall[$which]} "; done
  after_ratios+=("$a") cli_ratios+=("$c")
done
med() { tr ' ' '\n' <<<"$1" | grep . | median; }
printf '%d clips, %d rounds: median before %.2f s, after %.2f s, cli %.2f s; median ratio before/after %s, before/cli %s\n' \
  "$clips" "$rounds" "$(med "${walls[before]}")" "$(med "${walls[after]}")" \
  "$(med "${walls[cli]}")" "$(printf '%s\n' "${after_ratios[@]}" | median)" \
  "$(printf '%s\n' "${cli_ratios[@]}" | median)"
