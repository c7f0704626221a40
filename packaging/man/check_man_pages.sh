#!/usr/bin/env bash
# Checks the manual pages: check_man_pages.sh VERSION [--generated PAGE PROGRAM]... [--page PAGE]...
# Every page must format with `man --warnings` without a single warning. A page generated from
# a program's --help must also name every long option that --help lists (and, for each command
# of its COMMANDS section, every option of `PROGRAM COMMAND --help`), carry the sections that
# its include file adds, and the program's --version must show the project's version.
set -uo pipefail
version=$1
shift
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

check_formats_cleanly() {
  local page=$1 warnings
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ $? -ne 0 ] || [ -n "$warnings" ]; then
    fail "$page does not format cleanly:"$'\n'"$warnings"
  fi
}

# The page's text with fonts and escaped hyphens undone, for plain searches.
page_text() {
  sed -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' "$1"
}

# The commands a page describes: the first word of each item of its COMMANDS section.
page_commands() {
  awk '/^\.SH/ { in_commands = ($2 == "COMMANDS") }
       in_commands && previous == ".TP" { print $1 }
       { previous = $1 }' "$1" | sed -e 's/\\f[BIRP]//g'
}

check_generated() {
  local page=$1 program=$2 help text option section shown command
  check_formats_cleanly "$page"
  help=$(ASAN_OPTIONS=detect_leaks=0 "$program" --help 2>&1) || fail "$program --help failed"
  for command in $(page_commands "$page"); do
    help+=$'\n'$(ASAN_OPTIONS=detect_leaks=0 "$program" "$command" --help 2>&1) ||
      fail "$program $command --help failed"
  done
  text=$(page_text "$page")
  for option in $(grep -oE -- '--[A-Za-z0-9][A-Za-z0-9-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "$page does not mention $option"
  done
  for section in "EXIT STATUS" "FILES" "EXAMPLES"; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || fail "$page has no $section section"
  done
  shown=$(ASAN_OPTIONS=detect_leaks=0 "$program" --version 2>&1)
  grep -qF -- "$version" <<<"$shown" ||
    fail "$program --version shows '$shown', not the project's version $version"
}

[ $# -gt 0 ] || { echo "usage: $0 VERSION [--generated PAGE PROGRAM]... [--page PAGE]..." >&2; exit 2; }
checked=0
while [ $# -gt 0 ]; do
  case $1 in
    --generated) check_generated "$2" "$3"; shift 3 ;;
    --page) check_formats_cleanly "$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  checked=$((checked + 1))
done
if [ $failures -gt 0 ]; then
  echo "$failures problem(s) in the manual pages" >&2
  exit 1
fi
echo "$checked manual page(s) checked"
