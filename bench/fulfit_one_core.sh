#!/usr/bin/env bash
# fulfit on one core against LAPACK's tridiagonal reduction (dsytrd) of the same order on
# the same core, OpenBLAS on one thread (from bench_decompose), and optionally against
# another fulfit binary (an earlier build), in alternating runs: each round runs this
# build's fulfit and the baseline's, the first of the two taking turns, then dsytrd, and the
# ratios are taken round by round, so that a change in the machine's load moves both sides
# of each ratio. A process started right after the dsytrd benchmark runs several percent
# slower (measured: 0.60 s against 0.55 s at n = 2,000), so each round begins with a run of
# this build's fulfit that is not counted, and neither program is always the first. One surface
# fitted by GCV on synthetic scattered data, no covariance file and no data list (the run
# forms no orthogonal basis, so dsytrd alone is its bound).
#
#   bench/fulfit_one_core.sh [n ...]        default: 2000 4000 8000
#
# CORE (default 0) is the core the runs are pinned to with taskset, whose affinity mask the
# programs and OpenBLAS follow (one core: one thread). REPEAT (default 3) rounds per n.
# BASELINE, the path of another fulfit binary, adds its runs. JOBS: parallel build jobs.
# Prints the medians of the wall times and of the round-by-round ratios (the baseline's
# against dsytrd too).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(2000 4000 8000)
core=${CORE:-0}
repeat=${REPEAT:-3}
baseline=${BASELINE:-}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target fulfit bench_decompose >/dev/null
fulfit="$PWD/build/release/fulfit/fulfit"
bench_decompose="$PWD/build/release/bench/bench_decompose"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT


# Wall seconds of one whole run of fulfit binary $1 on data of order $2.
run_fulfit() {
  local bin=$1 n=$2 dir="$work/run$2"
  (cd "$dir" && /usr/bin/time -f %e -o time.txt taskset -c "$core" "$bin" < job.cmd > job.log 2> err.txt) ||
    { echo "fulfit failed in $dir:" >&2; tail -3 "$dir/err.txt" >&2; exit 1; }
  cat "$dir/time.txt"
}

# Seconds of one dsytrd of order $1 (bench_decompose's own timing, the matrix set up
# outside it; at orders it repeats, the median of its repetitions).
run_dsytrd() {
  local n=$1 csv med
  csv=$(BENCH_DECOMPOSE_EXTRA=$n taskset -c "$core" "$bench_decompose" --benchmark_filter="BM_LapackReduction/$n/" \
    --benchmark_format=csv 2>/dev/null | grep "^\"BM_LapackReduction/$n/" || true)
  med=$(printf '%s\n' "$csv" | awk -F, '$1 ~ /_median"?$/ {print $3}')
  [ -z "$med" ] && med=$(printf '%s\n' "$csv" | awk -F, '$1 !~ /_(mean|median|stddev|cv)"?$/ {print $3}' | median)
  awk -v ms="$med" 'BEGIN {printf "%.3f\n", ms / 1000}'
}

printf '%6s  %9s  %9s  %9s  %12s  %10s  %19s\n' n "fulfit" "baseline" "dsytrd" "/ baseline" "/ dsytrd" \
  "baseline / dsytrd"
for n in "${sizes[@]}"; do
  dir="$work/run$n"
  mkdir -p "$dir"
  python3 bench/scattered_data.py "$n" > "$work/data$n.txt"
  printf '%s\n' "SYNTHETIC SURFACE" 0 2 0 0 0 "0 10" "0 10" 0 2 1 0 1 1 \
    "../data$n.txt" "$n" 0 "" "" "" "" "" "" "" > "$dir/job.cmd"
  : > "$work/rounds.txt"
  for ((k = 1; k <= repeat; k++)); do
    run_fulfit "$fulfit" "$n" > /dev/null
    b=-
    if [ -n "$baseline" ] && ((k % 2 == 0)); then
      b=$(run_fulfit "$baseline" "$n")
      a=$(run_fulfit "$fulfit" "$n")
    else
      a=$(run_fulfit "$fulfit" "$n")
      [ -n "$baseline" ] && b=$(run_fulfit "$baseline" "$n")
    fi
    d=$(run_dsytrd "$n")
    echo "$a $b $d" >> "$work/rounds.txt"
  done
  col() { awk -v c="$1" '{print $c}' "$work/rounds.txt" | median; }
  ratio_base=-
  [ -n "$baseline" ] && ratio_base=$(awk '{printf "%.3f\n", $1 / $2}' "$work/rounds.txt" | median)
  ratio_red=$(awk '{printf "%.3f\n", $1 / $3}' "$work/rounds.txt" | median)
  base_red=-
  [ -n "$baseline" ] && base_red=$(awk '{printf "%.3f\n", $2 / $3}' "$work/rounds.txt" | median)
  base=-
  [ -n "$baseline" ] && base=$(col 2)
  printf '%6d  %9.2f  %9s  %9.2f  %12s  %10s  %19s\n' "$n" "$(col 1)" "$base" "$(col 3)" "$ratio_base" "$ratio_red" \
    "$base_red"
  rm -f "$work/data$n.txt"
done
