#!/usr/bin/env bash
# Rebuilds the expected-output tables of the recio tests with gfortran:
#   tests/recio/data/format_table.txt  (output of edit descriptors)
#   tests/recio/data/read_table.txt    (formatted reading of records)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
data="$here/../data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for prog in format_table read_table; do
  [ -f "$here/$prog.f90" ] || continue
  gfortran -O0 -o "$tmp/$prog" "$here/$prog.f90"
  (cd "$tmp" && "./$prog") > "$data/$prog.txt"
  echo "wrote $data/$prog.txt ($(wc -l < "$data/$prog.txt") lines)"
done
