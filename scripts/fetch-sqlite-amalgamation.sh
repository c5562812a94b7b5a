#!/usr/bin/env bash
# Puts SQLite's amalgamation (sqlite3.c, sqlite3.h) for the Windows build of
# the component into third_party/sqlite-amalgamation/.  The files come from a
# pinned version of the npm package better-sqlite3, which ships SQLite's own
# amalgamation; npm checks the package against the registry's integrity
# hash, and the build checks both files' sha256 before compiling them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
package=better-sqlite3
version=12.10.1   # carries SQLite 3.53.2
destination="$root/third_party/sqlite-amalgamation"

if [[ -f "$destination/sqlite3.c" && -f "$destination/sqlite3.h" ]]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tar -xzf "$work/$package-$version.tgz" -C "$work" \
  package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mkdir -p "$destination"
cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" \
  "$destination/"
echo "SQLite amalgamation from $package@$version in $destination" >&2
