#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a user would get it:
#   packaging/check_package.sh BUILD_DIR
# lintian must report no error (its warnings are shown). The Maintainer field must be the build's
# BREVILLON_PACKAGE_MAINTAINER; the copyright file must be machine-readable and carry the text of
# LICENSE; the changelog's newest entry must be the package's version. The package is unpacked
# with `dpkg -x` into a scratch root: every entry of `dpkg -c` must be there and nothing else,
# the programs, desktop entry, icons, manual pages, copyright and changelog must be among them,
# the desktop entry must validate, and the unpacked CLI must migrate a sample folder made by the
# build's brevillon-make-sample (its row count checked in the database). As root with
# CI=true the package is also installed with apt-get, the installed CLI and window are run,
# and it is removed again. Any failure ends the script with a non-zero status.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package check FAILED: $*" >&2
  exit 1
}

echo "== building the package"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
# The package's version is the project's followed by the packaging revision.
deb=$(ls "$build"/package/brevillon-transfer_"$version"-*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no brevillon-transfer_${version}-*_*.deb in $build/package"
echo "$deb"
dpkg-deb --field "$deb" Package Version Section Depends Maintainer

package_version=$(dpkg-deb --field "$deb" Version)
[[ "$package_version" =~ ^"$version"-[0-9]+$ ]] ||
  fail "the version $package_version is not $version-REVISION"
maintainer=$(sed -n 's/^BREVILLON_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ -n "$maintainer" ] && [ "$(dpkg-deb --field "$deb" Maintainer)" = "$maintainer" ] ||
  fail "the Maintainer field is not BREVILLON_PACKAGE_MAINTAINER ($maintainer)"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libsqlite3-0 libstdc++6; do
  grep -q "$library" <<<"$depends" || fail "Depends does not name $library"
done

# lintian's errors fail the check; its warnings and notes are shown.
lintian --fail-on error "$deb" || fail "lintian reports errors"
echo "lintian: no error"

# Regular files and links of the listing, without the leading "./".
dpkg -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort >"$scratch/listed"
root="$scratch/root"
dpkg -x "$deb" "$root"
(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$scratch/unpacked"
diff -u "$scratch/listed" "$scratch/unpacked" || fail "the unpacked files differ from dpkg -c"

doc=usr/share/doc/brevillon-transfer
expected=(usr/bin/brevillon-transfer-cli usr/bin/qdb-tool
          usr/share/man/man1/brevillon-transfer-cli.1.gz usr/share/man/man1/qdb-tool.1.gz
          "$doc/copyright" "$doc/changelog.Debian.gz")
if grep -qx usr/bin/brevillon-transfer "$scratch/listed"; then
  expected+=(usr/share/applications/brevillon-transfer.desktop
             usr/share/icons/hicolor/scalable/apps/brevillon-transfer.svg
             usr/share/icons/hicolor/256x256/apps/brevillon-transfer.png
             usr/share/man/man1/brevillon-transfer.1.gz)
fi
for file in "${expected[@]}"; do
  grep -qx "$file" "$scratch/listed" || fail "the package has no $file"
done
echo "$(wc -l <"$scratch/listed") files, each where dpkg -c says"

if [ -f "$root/usr/share/applications/brevillon-transfer.desktop" ]; then
  desktop-file-validate "$root/usr/share/applications/brevillon-transfer.desktop" ||
    fail "desktop-file-validate"
  echo "desktop entry valid"
fi
# The copyright file: machine-readable, MIT (Expat), its licence paragraph being LICENSE's
# permission notice word for word; the changelog: its newest entry is this version.
copyright="$root/$doc/copyright"
head -n 1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
awk 'found { print; next } blank && $0 == "License: Expat" { found = 1 } { blank = ($0 == "") }' \
  "$copyright" | sed 's/^ //; s/^\.$//' >"$scratch/licence"
sed -n '/^Permission is hereby granted/,$p' "$(dirname "$0")/../LICENSE" |
  diff -u - "$scratch/licence" || fail "the copyright file's licence is not LICENSE"
newest=$(zcat "$root/$doc/changelog.Debian.gz" | sed -n 1p)
[[ "$newest" == "brevillon-transfer ($package_version) "* ]] ||
  fail "the changelog's newest entry is not $package_version: $newest"
echo "copyright (Expat, as LICENSE) and changelog ($package_version) in $doc"

for page in "$root"/usr/share/man/man1/*.gz; do
  MANWIDTH=80 man -l "$page" >/dev/null || fail "man cannot show $page"
done

# Migrates a fresh sample with the given CLI and checks what the database received.
migrate_sample() {
  local cli=$1 sample="$scratch/sample-$2" out before after written
  "$build/bin/brevillon-make-sample" "$sample" >/dev/null
  "$cli" --v3 "$sample/v3" --v4 "$sample/v4" --list-categories | grep -q "InternalID:1$" ||
    fail "$cli --list-categories does not list category 1"
  before=$(sqlite3 "$sample/v4/brevillon.db3" "SELECT count(*) FROM CLIPDATA WHERE CatID = 1")
  out=$("$cli" --v3 "$sample/v3" --v4 "$sample/v4" --category-id 1 --read-only --quiet) ||
    fail "$cli failed on the sample"
  written=$(sed -n 's/^Finished inserting: \([0-9]*\) items.*/\1/p' <<<"$out")
  after=$(sqlite3 "$sample/v4/brevillon.db3" "SELECT count(*) FROM CLIPDATA WHERE CatID = 1")
  [ -n "$written" ] && [ "$written" -gt 0 ] || fail "$cli reported no clips: $out"
  [ $((after - before)) -eq "$written" ] ||
    fail "$cli reported $written clips, the database gained $((after - before))"
  echo "$cli: $written clips migrated into the sample database"
}
migrate_sample "$root/usr/bin/brevillon-transfer-cli" unpacked
"$root/usr/bin/qdb-tool" --version | grep -qF "$version" || fail "qdb-tool --version"

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  echo "== installing with apt-get"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; fail "apt-get install"; }
  # Files that dpkg is told to leave out (path-exclude) are not expected on the system.
  excludes=$(sed -n 's/^path-exclude[= ]//p' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null || true)
  while read -r file; do
    skip=false
    for pattern in $excludes; do
      # shellcheck disable=SC2053
      [[ "/$file" == $pattern ]] && skip=true
    done
    $skip || [ -e "/$file" ] || fail "/$file is not installed"
  done <"$scratch/listed"
  migrate_sample /usr/bin/brevillon-transfer-cli installed
  if [ -x /usr/bin/brevillon-transfer ]; then
    # The window must start and keep running until it is stopped.
    status=0
    HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen \
      timeout 5 /usr/bin/brevillon-transfer >"$scratch/window.log" 2>&1 || status=$?
    [ $status -eq 124 ] || { cat "$scratch/window.log" >&2; fail "the window exited with $status"; }
    echo "installed window started"
  fi
  apt-get remove -y -qq brevillon-transfer >/dev/null 2>&1 || fail "apt-get remove"
fi
echo "package check passed"
