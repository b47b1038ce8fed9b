#!/usr/bin/env bash
# Writes ../data/summary_blocks.txt from summary_blocks.f90 with gfortran; with --check,
# compares instead and fails when the committed file differs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gfortran -o "$work/summary_blocks" "$here/summary_blocks.f90"
"$work/summary_blocks" > "$work/summary_blocks.txt"
if [ "${1:-}" = "--check" ]; then
  diff -u "$here/../data/summary_blocks.txt" "$work/summary_blocks.txt"
else
  cp "$work/summary_blocks.txt" "$here/../data/summary_blocks.txt"
fi
