#!/usr/bin/env bash
# The slowest unit of each fuzz target's corpus, as the fuzz tree runs it: every corpus
# file fed once to the libFuzzer target (no fuzzing), libFuzzer's own time of each unit,
# and the margin to the 10 s per unit that tests/fuzz/run_fuzz.sh allows.
#   bench/fuzz_unit_times.sh [BUILD_DIR]    (default build/fuzz; scripts/build fuzz makes it)
# Prints one table row per target and the load average before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/fuzz}
limit_ms=10000
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| target | corpus files | slowest unit | its time (ms) | margin to 10 s |"
echo "|---|---|---|---|---|"
for corpus in tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target="$tree/tests/fuzz/fuzz_$name"
  [ -x "$target" ] || { echo "missing $target" >&2; exit 1; }
  files=("$corpus"*)
  # libFuzzer prints "Executed FILE in N ms" for each file it is given.
  log=$(OPENBLAS_NUM_THREADS=1 "$target" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 "${files[@]}" 2>&1)
  slowest=$(printf '%s\n' "$log" | sed -n 's/^Executed \(.*\) in \([0-9]*\) ms$/\2 \1/p' | sort -n | tail -1)
  ms=${slowest%% *}
  file=${slowest#* }
  [ -n "$ms" ] || { echo "no unit times from $target" >&2; printf '%s\n' "$log" >&2; exit 1; }
  echo "| fuzz_$name | ${#files[@]} | $(basename "$file") | $ms | $(awk -v m="$ms" -v l="$limit_ms" 'BEGIN { printf "%.0fx", l / (m > 0 ? m : 1) }') |"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
