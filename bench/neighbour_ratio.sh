#!/usr/bin/env bash
# The default mode's two goals, measured in one run:
# (a) beside a neighbour (neighbour_driver: Brevillon 4's stand-in, one short write every 100
#     ms with SQLite's usual busy handler), a default run of NEIGHBOUR_CLIPS clips: the
#     neighbour's worst wait for the write lock and worst whole write, and how many writes it
#     made during the run; per round and the medians (goal: worst wait at most 0.25 s);
# (b) alone, the default mode against --fast on CLIPS clips (1 KiB payloads), alternating
#     within each round: medians and the median ratio default / fast (goal: at most 2).
# Every run starts from a fresh copy of one generated data set, on the build's disk.
#   bench/neighbour_ratio.sh [build-dir] [rounds] [clips] [neighbour-clips]
# Defaults: 3 rounds, 20,000 clips, 3,000 clips beside the neighbour.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
rounds=${2:-3}
clips=${3:-20000}
neighbour_clips=${4:-3000}
bin="$build/bin"
bench_require "$bin" brevillon-make-sample brevillon-transfer-cli neighbour_driver
bench_work "$build" neighbour-ratio

# fresh <template>: a new copy of the data set in $work/run, written to the disk.
fresh() {
  rm -rf "$work/run"
  cp -r "$1" "$work/run"
  sync
}

# cli [option...]: a transfer of $work/run into category 1; prints its wall time in seconds.
cli() {
  local start end
  start=$(date +%s.%N)
  "$bin/brevillon-transfer-cli" --v3 "$work/run/v3" --v4 "$work/run/v4" --category-id 1 \
    --quiet "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}

# (a) beside the neighbour.
"$bin/brevillon-make-sample" --clips "$neighbour_clips" --payload-size 1024 "$work/beside" \
  >/dev/null
waits=() writes_all=() walls=() whole=()
for ((r = 1; r <= rounds; r++)); do
  fresh "$work/beside"
  "$bin/neighbour_driver" "$work/run/v4/brevillon.db3" 100 each >"$work/neighbour.out" &
  neighbour=$!
  sleep 0.5  # the neighbour is at work before the run starts
  start=$(date +%s.%N)
  wall=$(cli)
  end=$(date +%s.%N)
  sleep 0.2
  kill -TERM "$neighbour"
  wait "$neighbour"
  # The writes that began while the run ran: how many, how many failed, the worst wait for
  # the write lock and the worst whole write.
  read -r during failed wait_s write_s < <(awk -v a="$start" -v b="$end" '
    $1 == "at" && $2 >= a && $2 <= b {n++; if ($4 > w) w = $4; if ($6 > x) x = $6}
    $1 == "writes" {f = $4}
    END {printf "%d %d %.3f %.3f\n", n, f, w, x}' "$work/neighbour.out")
  printf 'beside round %d: %d clips in %.2f s; neighbour: %d writes during the run, %d failed, ' \
    "$r" "$neighbour_clips" "$wall" "$during" "$failed"
  printf 'worst wait %.3f s, worst write %.3f s\n' "$wait_s" "$write_s"
  waits+=("$wait_s") writes_all+=("$during") walls+=("$wall") whole+=("$write_s")
done
printf '%d clips beside a write every 100 ms, %d rounds: median run %.2f s, neighbour writes ' \
  "$neighbour_clips" "$rounds" "$(printf '%s\n' "${walls[@]}" | median)"
printf '%s, median worst wait %.3f s (largest %.3f s), median worst write %.3f s\n' \
  "$(printf '%s\n' "${writes_all[@]}" | median)" "$(printf '%s\n' "${waits[@]}" | median)" \
  "$(printf '%s\n' "${waits[@]}" | sort -g | tail -1)" "$(printf '%s\n' "${whole[@]}" | median)"

# (b) alone: default against --fast.
rm -rf "$work/beside" "$work/run"
"$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/alone" >/dev/null
defaults=() fasts=() ratios=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then order="default fast"; else order="fast default"; fi
  for which in $order; do
    fresh "$work/alone"
    if [ "$which" = default ]; then d=$(cli); else f=$(cli --fast); fi
  done
  ratio=$(awk -v x="$d" -v y="$f" 'BEGIN {printf "%.2f", x / y}')
  printf 'alone round %d: default %.2f s, fast %.2f s, ratio %s\n' "$r" "$d" "$f" "$ratio"
  defaults+=("$d") fasts+=("$f") ratios+=("$ratio")
done
printf '%d clips alone, %d rounds: median default %.2f s, fast %.2f s, median ratio %s\n' \
  "$clips" "$rounds" "$(printf '%s\n' "${defaults[@]}" | median)" \
  "$(printf '%s\n' "${fasts[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)"
