#!/bin/bash
# For each kind of client folder (never upgraded, upgraded once and twice,
# stopped at every 10th statement of the main catalogue, read-only or
# another user's as `nobody`, a zero-byte or unreadable database, not a
# folder, no main database, a foreign journal, in use), one row: the lines
# of the check's default answer, its next: line and the JSON advice.
# Needs a native build in build/ and root (setpriv, chown).
root=$(cd "$(dirname "$0")/.." && pwd)
B=${B:-$root/build/bin}
S=$root/build/stopping/liborvexdb.so
SAMPLE=$root/sample
CATALOGUE=$root/src/maindb/main_catalogue.cc
W=$(mktemp -d); chmod 755 $W
cd $W
mkdir tool && cp $B/dbupgrade tool/ && cp $S tool/
mk() { mkdir -p "$1" && $B/sample_client create $SAMPLE "$1" >/dev/null; }
row() { # name folder
  local text lines next advice
  text=$($B/dbupgrade-check "$2" 2>&1); lines=$(printf '%s\n' "$text" | wc -l)
  next=$(printf '%s\n' "$text" | grep -m1 '^  next: ' | sed 's/^  next: //')
  [ -z "$next" ] && next=$(printf '%s\n' "$text" | head -1)
  advice=$($B/dbupgrade-check --json "$2" 2>/dev/null | python3 -c 'import json,sys; print(json.load(sys.stdin)["advice"])')
  printf '| %s | %s | `%s` | `%s` |\n' "$1" "$lines" "$next" "$advice"
}
mk never; row "never upgraded" never
mk once; (cd once && $B/dbupgrade </dev/null >/dev/null 2>&1); row "upgraded once" once
mk twice; (cd twice && $B/dbupgrade </dev/null >/dev/null 2>&1; $B/dbupgrade 93 </dev/null >/dev/null 2>&1); row "upgraded twice" twice
# every 10th statement of the main catalogue
python3 - "$CATALOGUE" <<'PY' > stmts.txt
import re, sys
src=open(sys.argv[1],encoding='utf-8').read()
for m in re.finditer(r'Statement\(\s*(\d+),\s*\w+,\s*u8"((?:[^"\\]|\\.)*)"', src):
    print(m.group(1)+'\t'+m.group(2))
PY
n=0
while IFS=$'\t' read -r step stmt; do
  n=$((n+1)); [ $((n % 10)) -eq 0 ] || continue
  f=stop$n; mk $f
  hex=$(printf '%s' "$stmt" | iconv -f utf-8 -t gbk | xxd -p | tr -d '\n')
  (cd $f && ORVEXDB_STOP_BEFORE=$hex ORVEXDB_STOP_AT=1 timeout 20 ../tool/dbupgrade </dev/null >/dev/null 2>&1)
  row "stopped before statement $n (step $step)" $f
done < stmts.txt
asnobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
nrow() { # name folder, as nobody
  local text lines next advice
  text=$(asnobody $B/dbupgrade-check "$2" 2>&1); lines=$(printf '%s\n' "$text" | wc -l)
  next=$(printf '%s\n' "$text" | grep -m1 '^  next: ' | sed 's/^  next: //')
  advice=$(asnobody $B/dbupgrade-check --json "$2" 2>/dev/null | python3 -c 'import json,sys; print(json.load(sys.stdin)["advice"])')
  printf '| %s | %s | `%s` | `%s` |\n' "$1" "$lines" "$next" "$advice"
}
mk ro; (cd ro && $B/dbupgrade </dev/null >/dev/null 2>&1; $B/dbupgrade 93 </dev/null >/dev/null 2>&1); chown -R nobody ro; chown root ro/orvexdb.dat; chmod 644 ro/orvexdb.dat
nrow "upgraded twice, main database another user's (as nobody)" ro
mk mark; (cd mark && $B/dbupgrade </dev/null >/dev/null 2>&1; $B/dbupgrade 93 </dev/null >/dev/null 2>&1); chown -R nobody mark; chmod a-w mark/orvexdb.dat
nrow "upgraded twice, main database marked read-only by its owner (as nobody)" mark
mk nev; chown -R nobody nev; chmod a-w nev/orvexdb.dat
nrow "never upgraded, main database marked read-only (as nobody)" nev
mk zero; : > zero/orvexdb.dat; row "zero-byte main database" zero
mk text; head -c 4096 /dev/zero | tr '\0' x > text/orvexdb.dat; row "unreadable (text for the main database)" text
mk unr; chown -R nobody unr; chmod 000 unr/NewArbitrage.dat
nrow "NewArbitrage.dat unreadable to the user (mode 000, as nobody)" unr
row "not a folder" never/orvexdb.dat
mk empty; rm empty/orvexdb.dat; row "no main database" empty
echo "workdir $W"
# a journal from another state of the file beside an upgraded database
mk fj; (cd fj && $B/dbupgrade </dev/null >/dev/null 2>&1); mk other
python3 - "$W/other/orvexdb.dat" <<'PY'
import sqlite3, sys, os
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("pragma cache_size=1")
c.execute("begin")
c.execute("create table filler(x)")
c.execute("insert into filler select zeroblob(2000) from (with recursive n(i) as (select 1 union all select i+1 from n where i<300) select i from n)")
c.execute("update listcolumns set idx=idx")
os._exit(0)
PY
cp other/orvexdb.dat-journal fj/orvexdb.dat-journal
row "foreign journal beside an upgraded main database" fj
# in use: another program holds the write lock
mk iu; (cd iu && $B/dbupgrade </dev/null >/dev/null 2>&1)
mkdir -p ready; $B/hold_lock iu/orvexdb.dat write ready/r 60000 & hp=$!
for i in $(seq 50); do [ -e ready/r ] && break; sleep 0.1; done
row "in use (another program holds the write lock)" iu
touch ready/r.release; wait $hp 2>/dev/null
