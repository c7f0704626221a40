# Sourced by the benchmark scripts: the check that their programs are built, their scratch
# folder and the median of their rounds.

# bench_require BIN PROGRAM...: stops with a message when a program is not built in BIN.
bench_require() {
  local bin=$1 program
  shift
  for program in "$@"; do
    [ -x "$bin/$program" ] || { echo "build $bin/$program first" >&2; exit 1; }
  done
}

# bench_work PARENT NAME: makes the scratch folder $work under PARENT, removed at exit. The
# stores' work files (their private temporary folder, under TMPDIR) go there too, so that they
# are on the drive being measured.
bench_work() {
  work=$(mktemp -d "$1/$2-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export TMPDIR="$work"
}

# The median of the numbers on stdin, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
