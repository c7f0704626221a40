#!/usr/bin/env bash
# A whole migration with brevillon-transfer-cli against migrate_baseline --batched=1, which runs
# the same statements on the same kind of database (the three statements of a clip in one
# transaction on one connection) with no QDB reading, in the same run. Both start from a
# fresh copy of one generated data set (brevillon-make-sample --clips N, 1 KB payloads); the
# CLI runs as a user would run it (the version-3 files are rewritten at its end). The two
# alternate within each round; prints every round, the median times and the median ratio.
#   bench/migrate_ratio.sh [build-dir] [clips] [rounds]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
clips=${2:-5000}
rounds=${3:-5}
bin="$build/bin"
bench_require "$bin" brevillon-make-sample brevillon-transfer-cli migrate_baseline
# On the build's disk, not a memory file system: the commits are what costs.
bench_work "$build" migrate-ratio

"$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/template" >/dev/null

TIMEFORMAT='%R %U %S'
# Runs one program on a fresh copy and prints "wall user" (user: the program's own computing;
# the system time is mostly the kernel's work for the commits).
timed() {
  local which=$1
  rm -rf "$work/run"
  cp -r "$work/template" "$work/run"
  sync
  local t
  if [ "$which" = cli ]; then
    t=$({ time "$bin/brevillon-transfer-cli" --v3 "$work/run/v3" --v4 "$work/run/v4" \
          --category-id 1 --quiet >/dev/null; } 2>&1)
  else
    t=$({ time "$bin/migrate_baseline" "$work/run/v4/brevillon.db3" "$clips" 1024 --batched=1 \
          >/dev/null; } 2>&1)
  fi
  awk '{printf "%s %s\n", $1, $2}' <<<"$t"
}

cli_walls=() base_walls=() ratios=() cli_cpus=() base_cpus=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then order="cli base"; else order="base cli"; fi
  for which in $order; do
    read -r wall cpu < <(timed "$which")
    if [ "$which" = cli ]; then cli_wall=$wall cli_cpu=$cpu; else base_wall=$wall base_cpu=$cpu; fi
  done
  ratio=$(awk -v a="$cli_wall" -v b="$base_wall" 'BEGIN {printf "%.3f", a / b}')
  printf 'round %d: cli %.2f s (user %.2f s), baseline %.2f s (user %.2f s), ratio %s\n' \
    "$r" "$cli_wall" "$cli_cpu" "$base_wall" "$base_cpu" "$ratio"
  cli_walls+=("$cli_wall") base_walls+=("$base_wall") ratios+=("$ratio")
  cli_cpus+=("$cli_cpu") base_cpus+=("$base_cpu")
done
printf '%d clips, %d rounds: median cli %.2f s (user %.2f s), baseline %.2f s (user %.2f s), median ratio %.3f\n' \
  "$clips" "$rounds" \
  "$(printf '%s\n' "${cli_walls[@]}" | median)" "$(printf '%s\n' "${cli_cpus[@]}" | median)" \
  "$(printf '%s\n' "${base_walls[@]}" | median)" "$(printf '%s\n' "${base_cpus[@]}" | median)" \
  "$(printf '%s\n' "${ratios[@]}" | median)"
