#!/usr/bin/env bash
# Every sample file and both demo files migrated to SQLite, then read back
# through the sqlite3 shell (sqlite_as_export.py) and compared cell by cell
# with mdb-export and mdb-reader by the oracles' own comparison: the migration
# carried what the independent readers see in the Access file. The script of
# each (--sql sqlite), loaded by the sqlite3 shell, must give the same
# database, schema and rows, as the live migration.
#   sqlite_independent_read.sh ZORPA_DB FIXTURES_DIR NODE ORACLE_DIR
set -uo pipefail
zorpa_db=$1 fixtures=$2 node=$3 oracle=$4
here=$(cd "$(dirname "$0")" && pwd)
for tool in sqlite3 mdb-export python3 "$node"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -d "$fixtures" ] || { echo "skipped: no sample files in $fixtures"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/migrated" "$work/scripted" "$work/demo/jet3" "$work/demo/jet4"
"$zorpa_db" demo "$work/demo/jet3/demo97.mdb" --jet3 --rows 500 >/dev/null || exit 1
"$zorpa_db" demo "$work/demo/jet4/demo2000.mdb" --rows 500 >/dev/null || exit 1
faults=0
for f in "$fixtures"/*/*.mdb "$fixtures"/*/*.accdb "$work"/demo/*/*.mdb; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  if ! "$zorpa_db" migrer "$f" --vers "sqlite:$work/migrated/$name.db" >"$work/out" 2>&1; then
    echo "$name : la migration a échoué"; cat "$work/out"; faults=$((faults + 1)); continue
  fi
  if ! "$zorpa_db" migrer "$f" --sql sqlite 2>"$work/out" | sqlite3 -bail "$work/scripted/$name.db"; then
    echo "$name : le script ne se charge pas"; cat "$work/out"; faults=$((faults + 1)); continue
  fi
  if ! diff <(sqlite3 "$work/migrated/$name.db" .dump) <(sqlite3 "$work/scripted/$name.db" .dump) >"$work/diff"; then
    echo "$name : le script ne donne pas la base de la migration"; head -20 "$work/diff"; faults=$((faults + 1))
  fi
done
compare() {
  ZORPA_DB=$zorpa_db ZORPA_MIGRATED=$work/migrated \
    "$node" "$oracle/compare_exports.mjs" "$1" --zorpa-db "$here/sqlite_as_export.py" --zorpa-db-required
}
compare "$fixtures" || faults=$((faults + 1))
compare "$work/demo" || faults=$((faults + 1))
[ "$faults" -eq 0 ]
