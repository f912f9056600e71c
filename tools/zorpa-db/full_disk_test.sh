#!/usr/bin/env bash
# On a small real disk (a tmpfs) with only so much room left, a script of two
# statements must go through wherever the same two statements, run as two
# processes one after the other, do: the journal of the first must not take
# the room the second needs.
#   full_disk_test.sh ZORPA_DB
# Needs root to mount the tmpfs; says "skipped" (exit 77) otherwise.
set -u
ZDB=$1
[ "$(id -u)" = 0 ] || { echo "skipped: a tmpfs can only be mounted as root"; exit 77; }
work=$(mktemp -d)
disk=$work/disk
mkdir "$disk"
if ! mount -t tmpfs -o size=4m tmpfs "$disk" 2>/dev/null; then
  rm -rf "$work"
  echo "skipped: no tmpfs could be mounted here"
  exit 77
fi
trap 'umount "$disk"; rm -rf "$work"' EXIT

"$ZDB" demo "$work/base.mdb" --rows 3000 >/dev/null || exit 1
first="UPDATE produits SET [Prix HT] = [Prix HT] + 1 WHERE [N°] <= 2400"
second="UPDATE produits SET [Prix HT] = [Prix HT] + 2"
printf '%s;\n%s;\n' "$first" "$second" >"$work/script.sql"

# A fresh copy of the base on the disk, and a filler leaving `room` bytes (a
# multiple of the tmpfs's 4 KB pages).
prepare() {
  rm -f "$disk"/*
  cp "$work/base.mdb" "$disk/base.mdb"
  local avail
  avail=$(df --output=avail -B1 "$disk" | tail -1)
  [ "$avail" -ge "$1" ] || return 1
  head -c "$((avail - $1))" /dev/zero >"$disk/filler"
}
two_processes() {
  prepare "$1" && "$ZDB" sql "$disk/base.mdb" "$first" >/dev/null 2>&1 && "$ZDB" sql "$disk/base.mdb" "$second" >/dev/null 2>&1
}

# The least room the two processes need, to a page.
low=0
high=$((2 * 1024 * 1024))
two_processes "$high" || { echo "FAIL: the two statements do not fit in $high bytes"; exit 1; }
while [ $((high - low)) -gt 4096 ]; do
  middle=$(((low + high) / 2 / 4096 * 4096))
  if two_processes "$middle"; then high=$middle; else low=$middle; fi
done
two_processes "$high"
"$ZDB" export "$disk/base.mdb" produits >"$work/two_processes.csv"
echo "the two statements as two processes need $high bytes of room"

prepare "$high"
if ! "$ZDB" sql "$disk/base.mdb" -f "$work/script.sql" >"$work/script.out" 2>&1; then
  echo "FAIL: the same statements as one script are refused with $high bytes of room:"
  cat "$work/script.out"
  exit 1
fi
"$ZDB" check "$disk/base.mdb" >/dev/null || { echo "FAIL: check finds problems after the script"; exit 1; }
"$ZDB" export "$disk/base.mdb" produits | cmp -s - "$work/two_processes.csv" ||
  { echo "FAIL: the script left other rows than the two processes"; exit 1; }
echo "the script goes through in the same room"
