#!/usr/bin/env bash
# The default mode's two goals, measured in one run:
# (a) beside a neighbour (neighbour_driver: Brevillon 4's stand-in, one short write every 100
#     ms with SQLite's usual busy handler), a default run of NEIGHBOUR_CLIPS clips: the
#     neighbour's worst wait for the write lock and worst whole write, and how many writes it
#     made during the run; per round and the medians (goal: worst wait at most 0.25 s);
# (b) alone, the default mode against --fast on CLIPS clips (1 KiB payloads), alternating
#     within each round: medians and the median ratio default / fast (goal: at most 2).
# (c) a target category that already holds a large history (HISTORY clips of 20 KiB payloads,
#     a user's long use of Brevillon 4, 1.2 GB at 60,000), without and with an index on
#     Blobs.CLIPID: beside the neighbour, the default run of NEIGHBOUR_CLIPS clips with the
#     database's pages in the cache (warm) and evicted from it (cold): the neighbour's worst
#     whole save (lock, insert, commit) and its saves during the run, and the run's time
#     against the same run into an empty category (goal: worst whole save at most 0.25 s in
#     every case); alone, a default run of CLIPS clips into the large category against --fast
#     into it, alternating (goal: at most 2x).
# Every run starts from a fresh copy of one generated data set, on the build's disk; the large
# database is made once (in the build folder, deleted at the end) and put back after each run
# by deleting the rows the run and the neighbour added.
#   bench/neighbour_ratio.sh [build-dir] [rounds] [clips] [neighbour-clips] [history]
# Defaults: 3 rounds, 20,000 clips, 3,000 clips beside the neighbour, a history of 60,000
# clips. A count of 0 skips its part: clips (b) and the alone half of (c), neighbour-clips (a)
# and the neighbour half of (c), history (c).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
rounds=${2:-3}
clips=${3:-20000}
neighbour_clips=${4:-3000}
history=${5:-60000}
bin="$build/bin"
bench_require "$bin" brevillon-make-sample brevillon-transfer-cli neighbour_driver
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed (apt-get install sqlite3)" >&2; exit 1; }
bench_work "$build" neighbour-ratio
work=$(cd "$work" && pwd)  # absolute: the runs see folders through symbolic links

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

# beside <v3-folder> <v4-folder>: one default run of the version-3 folder's clips into
# category 1 of the database in the version-4 folder, beside the neighbour; sets wall (the
# run's seconds), during (the neighbour's saves that began during the run), failed, wait_s (its
# worst wait for the write lock) and write_s (its worst whole save: lock, insert, commit).
beside() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cp -r "$1" "$work/run/v3"
  ln -s "$2" "$work/run/v4"
  sync
  "$bin/neighbour_driver" "$work/run/v4/brevillon.db3" 100 each >"$work/neighbour.out" &
  local neighbour=$! start end
  sleep 0.5  # the neighbour is at work before the run starts
  start=$(date +%s.%N)
  wall=$(cli)
  end=$(date +%s.%N)
  sleep 0.2
  kill -TERM "$neighbour"
  wait "$neighbour"
  # The saves that began while the run ran: how many, how many failed, the worst wait for
  # the write lock and the worst whole save.
  read -r during failed wait_s write_s < <(awk -v a="$start" -v b="$end" '
    $1 == "at" && $2 >= a && $2 <= b {n++; if ($4 > w) w = $4; if ($6 > x) x = $6}
    $1 == "writes" {f = $4}
    END {printf "%d %d %.3f %.3f\n", n, f, w, x}' "$work/neighbour.out")
}

# (a) beside the neighbour.
if ((neighbour_clips > 0)); then
"$bin/brevillon-make-sample" --clips "$neighbour_clips" --payload-size 1024 "$work/beside" \
  >/dev/null
waits=() writes_all=() walls=() whole=()
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$work/empty-v4"
  cp -r "$work/beside/v4" "$work/empty-v4"
  beside "$work/beside/v3" "$work/empty-v4"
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
rm -rf "$work/empty-v4"
fi

# against_fast <label> <prepare> <after>: per round the default mode and --fast alternating,
# each after the command prepare (a fresh $work/run) and followed by after; prints each round
# and the medians, labelled.
against_fast() {
  local label=$1 prepare=$2 after=$3 d f ratio which order r
  local defaults=() fasts=() ratios=()
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then order="default fast"; else order="fast default"; fi
    for which in $order; do
      $prepare
      if [ "$which" = default ]; then d=$(cli); else f=$(cli --fast); fi
      $after
    done
    ratio=$(awk -v x="$d" -v y="$f" 'BEGIN {printf "%.2f", x / y}')
    printf '%s round %d: default %.2f s, fast %.2f s, ratio %s\n' "$label" "$r" "$d" "$f" "$ratio"
    defaults+=("$d") fasts+=("$f") ratios+=("$ratio")
  done
  printf '%s, %d rounds: median default %.2f s, fast %.2f s, median ratio %s\n' \
    "$label" "$rounds" "$(printf '%s\n' "${defaults[@]}" | median)" \
    "$(printf '%s\n' "${fasts[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)"
}

# (b) alone: default against --fast.
if ((clips > 0)); then
  rm -rf "$work/run"
  "$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/alone" >/dev/null
  fresh_alone() { fresh "$work/alone"; }
  against_fast "$clips clips alone" fresh_alone :
fi

# (c) a large history in the target category.
((history > 0)) || exit 0
# The large database in the build folder (never the repository), its rows and payloads as
# generated; put back after each run by deleting what came after them.
hist="$work/history-v4"
[ -d "$work/beside" ] ||
  "$bin/brevillon-make-sample" --clips "$neighbour_clips" --payload-size 1024 "$work/beside" >/dev/null
mkdir -p "$hist"
cp "$work/beside/v4/brevillon.db3" "$hist/brevillon.db3"
"$bin/neighbour_driver" --history "$hist/brevillon.db3" 1 "$history" 20480
read -r clip_max blob_max < <(sqlite3 -separator ' ' "$hist/brevillon.db3" \
  'SELECT (SELECT max(ROWID) FROM CLIPDATA), (SELECT max(ROWID) FROM Blobs);')
printf 'history: %d clips of 20 KiB in category 1, %s MB\n' "$history" \
  "$(($(stat -c %s "$hist/brevillon.db3") / 1000000))"
put_back() {
  sqlite3 "$hist/brevillon.db3" "DELETE FROM CLIPDATA WHERE ROWID > $clip_max;
    DELETE FROM Blobs WHERE ROWID > $blob_max;"
}
# warm: every page read once; cold: the file's pages dropped from the cache.
cache() {
  sync
  if [ "$1" = warm ]; then
    cat "$hist/brevillon.db3" >/dev/null
  else
    python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$hist/brevillon.db3"
  fi
}

if ((neighbour_clips > 0)); then
  declare -A h_walls h_writes h_during
  for ((r = 1; r <= rounds; r++)); do
    # The same run into an empty category, beside the same neighbour: the baseline.
    rm -rf "$work/empty-v4"
    cp -r "$work/beside/v4" "$work/empty-v4"
    beside "$work/beside/v3" "$work/empty-v4"
    h_walls[empty]+="$wall " h_writes[empty]+="$write_s " h_during[empty]+="$during "
    printf 'history round %d, empty category: run %.2f s, neighbour %d saves, %d failed, worst save %.3f s\n' \
      "$r" "$wall" "$during" "$failed" "$write_s"
    for index in no yes; do
      if [ $index = yes ]; then
        sqlite3 "$hist/brevillon.db3" 'CREATE INDEX bench_blobs_clipid ON Blobs (CLIPID);'
      fi
      for state in warm cold; do
        cache $state
        beside "$work/beside/v3" "$hist"
        put_back
        key="index-$index-$state"
        h_walls[$key]+="$wall " h_writes[$key]+="$write_s " h_during[$key]+="$during "
        printf 'history round %d, %s index, %s: run %.2f s, neighbour %d saves, %d failed, worst save %.3f s\n' \
          "$r" "$index" "$state" "$wall" "$during" "$failed" "$write_s"
      done
      if [ $index = yes ]; then sqlite3 "$hist/brevillon.db3" 'DROP INDEX bench_blobs_clipid;'; fi
    done
  done
  rm -rf "$work/empty-v4"
  empty_wall=$(printf '%s\n' ${h_walls[empty]} | median)
  printf '%d clips beside the neighbour into a category of %d clips, %d rounds (medians):\n' \
    "$neighbour_clips" "$history" "$rounds"
  for key in empty index-no-warm index-no-cold index-yes-warm index-yes-cold; do
    wall=$(printf '%s\n' ${h_walls[$key]} | median)
    printf '  %-15s run %6.2f s (%.2fx the empty category), neighbour saves %s, worst whole save %.3f s (largest %.3f s)\n' \
      "$key" "$wall" "$(awk -v x="$wall" -v y="$empty_wall" 'BEGIN {print x / y}')" \
      "$(printf '%s\n' ${h_during[$key]} | median)" "$(printf '%s\n' ${h_writes[$key]} | median)" \
      "$(printf '%s\n' ${h_writes[$key]} | sort -g | tail -1)"
  done
fi

if ((clips > 0)); then
  [ -d "$work/alone" ] ||
    "$bin/brevillon-make-sample" --clips "$clips" --payload-size 1024 "$work/alone" >/dev/null
  # The version-3 folder fresh, the large database with its pages in the cache.
  into_history() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp -r "$work/alone/v3" "$work/run/v3"
    ln -s "$hist" "$work/run/v4"
    cache warm
  }
  against_fast "$clips clips alone into a category of $history clips" into_history put_back
fi
