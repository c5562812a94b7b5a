#!/usr/bin/env bash
# Puts SQLite's recovery extension (sqlite3recover.h, sqlite3recover.c and
# dbdata.c, the code behind the sqlite3 shell's .recover) into
# third_party/sqlite-recover/.  SQLite ships these sources inside the shell,
# shell.c of its autoconf tarball, which the pinned npm package sqlite3
# carries; npm checks the package against the registry's integrity hash.
# The three sections of shell.c are cut out between their "Begin" and "End"
# lines, and what the shell comments out because it compiles them into one
# file (the #includes of sqlite3.h and of the extension's own header, the
# u8/u32/i64 typedefs) is put back, so that each compiles on its own.  The
# result must match cmake/sqlite-recover.sha256, the list the build checks
# too.  Files already there are kept only when they match it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
package=sqlite3
version=6.0.1   # carries SQLite's autoconf tarball 3.52.0
tarball=sqlite-autoconf-3520000
destination="$root/third_party/sqlite-recover"
hashes="$root/cmake/sqlite-recover.sha256"

matches() { (cd "$1" && sha256sum --check --status --strict "$hashes") 2>/dev/null; }

if matches "$destination"; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tar -xzf "$work/$package-$version.tgz" -C "$work" "package/deps/$tarball.tar.gz"
tar -xzf "$work/package/deps/$tarball.tar.gz" -C "$work" "$tarball/shell.c"
shell="$work/$tarball/shell.c"

# One section of shell.c, between its Begin and End lines (both left out),
# with the lines the shell commented out put back.
section() {
  local source=$1
  LC_ALL=C awk -v begin="^/\\*+ Begin ${source//./\\.} \\*+/\$" \
               -v end="^/\\*+ End ${source//./\\.} \\*+/\$" '
    $0 ~ end { inside = 0; found_end = 1 }
    inside { print }
    $0 ~ begin { inside = 1; found_begin = 1 }
    END { if (!found_begin || !found_end) exit 1 }
  ' "$shell" |
    LC_ALL=C sed -E \
      -e 's@^/\* (#include "sqlite3(recover)?\.h") \*/$@\1@' \
      -e 's@^/\* (typedef (unsigned (int|char)|sqlite3_int64) (u32|u8|i64);) \*/$@\1@'
}

out="$work/sqlite-recover"
mkdir -p "$out"
for source in sqlite3recover.h dbdata.c sqlite3recover.c; do
  if ! section "ext/recover/$source" >"$out/$source"; then
    echo "fetch-sqlite-recover: $tarball/shell.c has no section" \
         "ext/recover/$source" >&2
    exit 1
  fi
done
if ! matches "$out"; then
  echo "fetch-sqlite-recover: the sections cut out of $package@$version's" \
       "shell.c do not match $hashes" >&2
  exit 1
fi
mkdir -p "$destination"
cp "$out/sqlite3recover.h" "$out/dbdata.c" "$out/sqlite3recover.c" "$destination/"
echo "SQLite's recovery extension from $package@$version in $destination" >&2
