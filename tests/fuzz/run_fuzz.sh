#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from its committed corpus:
#   run_fuzz.sh TARGET CORPUS WORK SECONDS
# New inputs go to WORK (emptied first), never into the committed corpus; an input that
# finds a fault is written to WORK/crash-*, leak-*, timeout-* or oom-* and the test fails.
set -euo pipefail
target=$1 corpus=$2 work=$3 seconds=$4
rm -rf "$work"
mkdir -p "$work/new"
exec "$target" "$work/new" "$corpus" -seed=1 -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix="$work/" -print_final_stats=1
