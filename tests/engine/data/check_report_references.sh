#!/usr/bin/env bash
# Runs make_report_references.f90 in a scratch folder and fails when a committed reference
# file of the residual, validation or data list tests differs from what it writes now.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -o "$tmp/make_report_references" "$here/make_report_references.f90"
(cd "$tmp" && ./make_report_references)
status=0
for f in resid_print resid_large resid_flags valid_tables valido_tables list_a list_b list_val; do
  if cmp -s "$tmp/$f.txt" "$here/$f.txt"; then
    echo "$f.txt is current"
  else
    echo "$f.txt differs from the Fortran program's output:"; diff "$here/$f.txt" "$tmp/$f.txt" | head -20
    status=1
  fi
done
exit $status
