#!/usr/bin/env bash
# Builds dbupgrade, makes a fresh copy of the sample client folder in
# build/sample-client and upgrades it, showing the stored schema versions
# before and after.  The program writes GBK; iconv shows it as UTF-8 here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/install-deps.sh"
"$root/scripts/fetch-sqlite-amalgamation.sh"
"$root/scripts/fetch-sqlite-recover.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dbupgrade dbupgrade-check orvexdb sample_client >/dev/null

client="$build/sample-client"
rm -rf "$client"
mkdir -p "$client"
"$build/bin/sample_client" create "$root/sample" "$client"

echo "== Sample client folder: $client"
echo "== Stored versions before:"
"$build/bin/sample_client" versions "$client"
echo "== dbupgrade-check before (its last line):"
"$build/bin/dbupgrade-check" "$client" | tail -n 1 || true
echo "== Console output of dbupgrade:"
set +e
(cd "$client" && "$build/bin/dbupgrade")  >"$build/sample-client.out"
status=$?
set -e
iconv -f GBK -t UTF-8 "$build/sample-client.out"
echo
echo "== Exit status: $status"
echo "== Stored versions after:"
"$build/bin/sample_client" versions "$client"
echo "== dbupgrade-check after:"
"$build/bin/dbupgrade-check" "$client" || true
exit "$status"
