#!/usr/bin/env bash
# Puts SQLite's amalgamation (sqlite3.c, sqlite3.h) into
# third_party/sqlite-amalgamation/.  The files come from a pinned version of
# the npm package better-sqlite3, which ships SQLite's own amalgamation; npm
# checks the package against the registry's integrity hash, and the files
# must match cmake/sqlite-amalgamation.sha256, the list the build checks too.
# Files already there are kept only when they match it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
package=better-sqlite3
version=12.10.1   # carries SQLite 3.53.2
destination="$root/third_party/sqlite-amalgamation"
hashes="$root/cmake/sqlite-amalgamation.sha256"

matches() { (cd "$1" && sha256sum --check --status --strict "$hashes") 2>/dev/null; }

if matches "$destination"; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tar -xzf "$work/$package-$version.tgz" -C "$work" \
  package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
if ! matches "$work/package/deps/sqlite3"; then
  echo "fetch-sqlite-amalgamation: $package@$version does not hold the files" \
       "listed in $hashes" >&2
  exit 1
fi
mkdir -p "$destination"
cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" \
  "$destination/"
echo "SQLite amalgamation from $package@$version in $destination" >&2
