#!/usr/bin/env bash
# Times dbupgrade against the sqlite3 shell running the very same statement
# stream, dbupgrade-check with its plan and search, and its repair, on client
# folders of growing size, and prints three tables.  Not part of the test
# suite: see doc/measuring.md for the targets it is read against.
#   scripts/benchmark.sh [RUNS] [--upgrade-only]
#                                  RUNS alternating runs per size (default 5);
#                                  --upgrade-only: the first table alone
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-benchmark"

"$root/scripts/install-deps.sh" benchmark
"$root/scripts/fetch-sqlite-amalgamation.sh"
"$root/scripts/fetch-sqlite-recover.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDBUPGRADE_BUILD_TESTS=OFF -DDBUPGRADE_BENCHMARK_BUILD=ON >/dev/null
cmake --build "$build" >/dev/null
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target sample_client >/dev/null

python3 "$root/scripts/benchmark.py" \
  --program "$build/bin/dbupgrade" \
  --check "$build/bin/dbupgrade-check" \
  --sample-tool "$root/build/bin/sample_client" \
  --sample "$root/sample" \
  --runs "${1:-5}" ${2:+"$2"}
