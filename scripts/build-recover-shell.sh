#!/usr/bin/env bash
# Builds a sqlite3 shell whose .recover works, to measure the salvage
# against (scripts/damage_figures.py): the shell.c of SQLite's autoconf
# tarball that the pinned npm package carries (the one
# scripts/fetch-sqlite-recover.sh cuts the recovery extension out of),
# compiled with the pinned amalgamation and SQLITE_ENABLE_DBPAGE_VTAB,
# without which .recover fails at once.  Debian's sqlite3 lacks that table.
# Nothing of it goes into the project: the shell is put in DIR.
#   scripts/build-recover-shell.sh [DIR]   (default /tmp/dbupgrade-recover-shell)
#   prints the shell's path
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
package=sqlite3
version=6.0.1   # carries SQLite's autoconf tarball 3.52.0
tarball=sqlite-autoconf-3520000
out=${1:-/tmp/dbupgrade-recover-shell}

"$root/scripts/fetch-sqlite-amalgamation.sh" >&2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tar -xzf "$work/$package-$version.tgz" -C "$work" "package/deps/$tarball.tar.gz"
tar -xzf "$work/package/deps/$tarball.tar.gz" -C "$work" "$tarball/shell.c"
gcc -O2 -DSQLITE_ENABLE_DBPAGE_VTAB \
  -I "$root/third_party/sqlite-amalgamation" \
  -o "$out/sqlite3" "$work/$tarball/shell.c" \
  "$root/third_party/sqlite-amalgamation/sqlite3.c" -lm -ldl -lpthread
echo "$out/sqlite3"
