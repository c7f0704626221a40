#!/usr/bin/env bash
# The fast transfer (brevillon-transfer-cli --fast) measured three ways, each in one run:
# (a) the default mode against --fast on the same generated clips (1 KB payloads): the two
#     alternate within each round; median times and the median ratio default / fast;
# (b) --fast against the limit: migrate_baseline --batched (only the same rows and payloads,
#     one connection, transactions of 1,000 clips) plus a `cat` of the four version-3 files;
#     alternating, medians and the median ratio fast / limit;
# (c) --fast on a large folder (brevillon-make-sample --clips N): wall time and peak resident
#     memory from /usr/bin/time -v, median of the rounds.
# Every run starts from a fresh copy of one generated data set, and the CLI runs as a user
# would run it (the version-3 files are rewritten at its end).
#   bench/fast_ratio.sh [build-dir] [clips] [rounds] [large-clips] [large-rounds]
# Defaults: 20,000 clips, 3 rounds, 1,000,000 clips, 1 round. A large-clips of 0 skips (c).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
clips=${2:-20000}
rounds=${3:-3}
large=${4:-1000000}
large_rounds=${5:-1}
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

# timed <command...>: runs it and prints "wall cpu peak_kb" (cpu: user + system seconds).
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time"
}

cli() {
  timed "$bin/brevillon-transfer-cli" --v3 "$work/run/v3" --v4 "$work/run/v4" --category-id 1 \
    --quiet "$@"
}
default_run() { read -r wall _ < <(cli); echo "$wall"; }
fast_run() { read -r wall _ < <(cli --fast); echo "$wall"; }

# The limit: the batched statements alone, and reading the version-3 files once.
limit_run() {
  local start end
  start=$(date +%s.%N)
  "$bin/migrate_baseline" "$work/run/v4/brevillon.db3" "$clips" 1024 --batched >/dev/null
  cat "$work"/run/v3/*.qdb >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}

# compare <a> <b>: runs <a>_run and <b>_run on fresh copies, alternating which goes first,
# and prints every round, the median times and the median ratio a / b.
compare() {
  local a=$1 b=$2 r order which wall_a wall_b ratio
  local -a walls_a=() walls_b=() ratios=()
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then order="$a $b"; else order="$b $a"; fi
    for which in $order; do
      fresh "$work/small"
      if [ "$which" = "$a" ]; then wall_a=$("${a}_run"); else wall_b=$("${b}_run"); fi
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

"$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/small" >/dev/null
compare default fast  # (a)
compare fast limit    # (b)

# (c) a large folder with --fast.
if ((large > 0)); then
  rm -rf "$work/small" "$work/run"
  "$bin/brevillon-make-sample" --clips "$large" --payload-size 1024 "$work/large" >/dev/null
  walls=() peaks=()
  for ((r = 1; r <= large_rounds; r++)); do
    fresh "$work/large"
    read -r wall cpu peak < <(cli --fast)
    printf 'large round %d: %d clips in %.2f s (cpu %.2f s), peak RSS %d KiB\n' "$r" "$large" \
      "$wall" "$cpu" "$peak"
    walls+=("$wall") peaks+=("$peak")
  done
  printf '%d clips with --fast, %d rounds: median %.2f s, peak RSS %d KiB\n' "$large" \
    "$large_rounds" "$(printf '%s\n' "${walls[@]}" | median)" \
    "$(printf '%s\n' "${peaks[@]}" | median)"
fi
