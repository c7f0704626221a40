#!/usr/bin/env bash
# The fast transfer (brevillon-transfer-cli --fast) measured two ways, each in one run:
# (a) --fast against the limit on a large folder (brevillon-make-sample --clips N, 1 KiB
#     payloads): the limit is migrate_baseline --batched (only the same rows and payloads, one
#     connection, transactions of 1,000 clips) plus a `cat` of the four version-3 files. The
#     two alternate within each round; median times, the median ratio fast / limit, and the
#     median peak resident memory of --fast (from /usr/bin/time -v).
# (b) the default mode against --fast on a smaller folder: alternating, median times and the
#     median ratio default / fast.
# Every run starts from a fresh copy of one generated data set, and the CLI runs as a user
# would run it (the version-3 files are rewritten at its end).
#   bench/fast_ratio.sh [build-dir] [large-clips] [rounds] [default-clips]
# Defaults: 1,000,000 clips, 3 rounds, 100,000 clips. A large-clips of 0 skips (a), a
# default-clips of 0 skips (b).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
large=${2:-1000000}
rounds=${3:-3}
default_clips=${4:-100000}
bin="$build/bin"
bench_require "$bin" brevillon-make-sample brevillon-transfer-cli migrate_baseline
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
# On the build's disk, not a memory file system: the commits are what costs.
bench_work "$build" fast-ratio

# fresh <template>: a new copy of the data set in $work/run, written to the disk.
fresh() {
  rm -rf "$work/run"
  cp -r "$1" "$work/run"
  sync
}

# The CLI's peak resident memory (KiB) of the last cli run.
peak_kb=0
cli() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$bin/brevillon-transfer-cli" --v3 "$work/run/v3" \
    --v4 "$work/run/v4" --category-id 1 --quiet "$@" >/dev/null
  read -r wall peak_kb <"$work/time"
}
default_run() { cli; }
peaks=()
fast_run() {
  cli --fast
  peaks+=("$peak_kb")
}

# The limit: the batched statements alone, and reading the version-3 files once.
limit_run() {
  local start end
  start=$(date +%s.%N)
  "$bin/migrate_baseline" "$work/run/v4/brevillon.db3" "$clips" 1024 --batched >/dev/null
  cat "$work"/run/v3/*.qdb >/dev/null
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}')
}

# compare <template> <a> <b>: runs <a>_run and <b>_run on fresh copies of the template,
# alternating which goes first, and prints every round, the median times and the median
# ratio a / b.
compare() {
  local template=$1 a=$2 b=$3 r order which wall_a wall_b ratio
  local -a walls_a=() walls_b=() ratios=()
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then order="$a $b"; else order="$b $a"; fi
    for which in $order; do
      fresh "$template"
      "${which}_run"
      if [ "$which" = "$a" ]; then wall_a=$wall; else wall_b=$wall; fi
    done
    ratio=$(awk -v x="$wall_a" -v y="$wall_b" 'BEGIN {printf "%.2f", x / y}')
    printf '%s/%s round %d: %s %.2f s, %s %.2f s, ratio %s\n' "$a" "$b" "$r" "$a" "$wall_a" "$b" \
      "$wall_b" "$ratio"
    walls_a+=("$wall_a") walls_b+=("$wall_b") ratios+=("$ratio")
  done
  printf '%d clips, %d rounds: median %s %.2f s, %s %.2f s, median ratio %s/%s %.2f\n' "$clips" \
    "$rounds" "$a" "$(printf '%s\n' "${walls_a[@]}" | median)" "$b" \
    "$(printf '%s\n' "${walls_b[@]}" | median)" "$a" "$b" "$(printf '%s\n' "${ratios[@]}" | median)"
}

# (a) a large folder: --fast against the limit, and the peak memory of --fast.
if ((large > 0)); then
  clips=$large
  peaks=()
  "$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/large" >/dev/null
  compare "$work/large" fast limit
  peak=$(printf '%s\n' "${peaks[@]}" | median)
  printf '%d clips with --fast: median peak RSS %d KiB (%d MiB)\n' "$clips" "$peak" \
    "$((peak / 1024))"
  rm -rf "$work/large" "$work/run"
fi

# (b) the default mode against --fast.
if ((default_clips > 0)); then
  clips=$default_clips
  "$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/small" >/dev/null
  compare "$work/small" default fast
fi
