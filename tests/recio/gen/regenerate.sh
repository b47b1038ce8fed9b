#!/usr/bin/env bash
# Rebuilds the expected-output tables of the recio tests with gfortran:
#   tests/recio/data/format_table.txt  (output of edit descriptors, gen/format_table.f90)
#   tests/recio/data/read_table.txt    (formatted reading of records, gen/read_table.f90)
# With --check, writes nothing and fails when a committed table differs from what
# gfortran prints now.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
data="$here/../data"
check=0
[ "${1:-}" = "--check" ] && check=1
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
for prog in format_table read_table; do
  gfortran -O0 -o "$tmp/$prog" "$here/$prog.f90"
  (cd "$tmp" && "./$prog") > "$tmp/$prog.txt"
  if [ $check -eq 1 ]; then
    if cmp -s "$tmp/$prog.txt" "$data/$prog.txt"; then
      echo "$prog.txt is current"
    else
      echo "$prog.txt differs from gfortran's output:"; diff "$data/$prog.txt" "$tmp/$prog.txt" | head -20
      status=1
    fi
  else
    cp "$tmp/$prog.txt" "$data/$prog.txt"
    echo "wrote $data/$prog.txt ($(wc -l < "$data/$prog.txt") lines)"
  fi
done
exit $status
