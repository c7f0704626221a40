#!/usr/bin/env bash
# Runs qdb-tool collate on a few pairs and checks its output, its error reports and exit codes.
# Usage: collate_test.sh <path of qdb-tool>
set -u
tool=$1
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_run <name> <expected status> <expected stdout> <stdin> <args...>
expect_run() {
  local name=$1 status=$2 expected=$3 input=$4
  shift 4
  printf '%b' "$input" | "$tool" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  [ "$(cat "$tmp/out")" = "$expected" ] || fail "$name: stdout '$(cat "$tmp/out")', expected '$expected'"
}

# coop/co-op, a-b/Ab (case decides, or level 4 when case is ignored), sharp s/SS, empty key,
# soft hyphen, Clip10/Clip9, uppercase hex digits.
pairs='636f6f70\t636f2d6f70\n612d62\t4162\ndf\t5353\n\t01\nad\t\n436c69703130\t436c697039\nC6\t4145\n'
expect_run "ignoring case" 0 $'-1\n1\n0\n-1\n0\n-1\n0' "$pairs" collate
expect_run "with case" 0 $'-1\n-1\n-1\n-1\n0\n-1\n0' "$pairs" collate --case-sensitive

# Malformed lines are reported with their numbers; the other lines are still compared.
expect_run "malformed lines" 1 $'1\n-1' '6162\t61\nno tab\n616\t61\n6162\t61\t61\n\t6162\nzz\t61\n' collate
for n in 2 3 4 6; do
  grep -q "line $n:" "$tmp/err" || fail "malformed lines: line $n not reported"
done
grep -q "line 1:\|line 5:" "$tmp/err" && fail "malformed lines: a good line was reported"

# Usage errors exit 2 with the usage on stderr.
expect_run "unknown option" 2 "" "" collate --bogus
grep -q "usage:" "$tmp/err" || fail "unknown option: no usage text"
expect_run "flag given twice" 2 "" "" collate --case-sensitive --case-sensitive
grep -q "may be given only once" "$tmp/err" || fail "flag given twice: not refused by name"
expect_run "no command" 2 "" ""
grep -q "collate" "$tmp/err" || fail "no command: usage lacks the command list"
expect_run "unknown command" 2 "" "" frobnicate
grep -q "unknown command 'frobnicate'" "$tmp/err" || fail "unknown command: not named"
"$tool" --help | grep -q "collate" || fail "--help does not list collate"
"$tool" --version | grep -q "^qdb-tool [0-9]" || fail "--version"

[ "$failures" -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
