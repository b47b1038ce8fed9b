#!/usr/bin/env bash
# Whole fulfit runs on synthetic scattered data: wall time and peak memory of the process
# (/usr/bin/time -v), one surface fitted by GCV, without and with the error covariance
# file, beside LAPACK's tridiagonal reduction alone (dsytrd) and the reduction with its
# orthogonal matrix (dsytrd + dorgtr) on a matrix of the same order (from bench_decompose),
# and beside 1.2 n^2 doubles. A run without the covariance file forms no orthogonal matrix,
# so its bound is the reduction alone.
#
#   bench/fulfit_runs.sh [n ...]        default: 1000 2000 4000 8000
#
# JOBS sets the parallel build jobs (default: all cores).
# THREADS (default: all cores, as the programs run) sets the cores: the runs are pinned to
# cores 0..THREADS-1 with taskset, whose affinity mask the programs (and OpenBLAS within
# them) follow. REPEAT (default 3)
# runs each configuration that many times and reports the median wall time (and the
# largest peak), against the noise of other work on the machine. BASELINE, the path of
# another fulfit binary (an earlier build), adds its median wall time for the same runs,
# each of its runs paired with one of this build, the first of the pair taking turns, and
# the median of the ratios of the pairs (this build's run over the baseline's). A process
# started right after the LAPACK benchmark runs several percent slower, so each
# configuration begins with a run of this build that is not counted. The data are the same
# for every run of a given n (fixed seed).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 2000 4000 8000)
threads=${THREADS:-$(nproc)}
repeat=${REPEAT:-3}
baseline=${BASELINE:-}
cores="0-$((threads - 1))"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}" --target fulfit bench_decompose >/dev/null
fulfit="$PWD/build/release/fulfit/fulfit"
bench_decompose="$PWD/build/release/bench/bench_decompose"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# n points uniform in [0, 10] x [0, 10], a smooth surface plus noise of standard deviation
# 0.1: label-free records "x y z".
make_data() { python3 bench/scattered_data.py "$1" > "$work/data$1.txt"; }

directives() {  # n, covariance file name (blank: none)
  printf '%s\n' "SYNTHETIC SURFACE" 0 2 0 0 0 "0 10" "0 10" 0 2 1 0 1 1 \
    "../data$1.txt" "$1" 0 "" "" "" "" "" "$2" ""
}


# Median wall time (ms) of bench_decompose's benchmark $1 at order $2 over REPEAT runs
# (its own summary at n = 1000 and 2000, where it repeats and reports the median only).
lapack_ms() {
  local name=$1 n=$2 csv med
  csv=$(BENCH_DECOMPOSE_EXTRA=$n taskset -c "$cores" "$bench_decompose" --benchmark_filter="$name/$n/" \
    --benchmark_repetitions="$repeat" --benchmark_format=csv 2>/dev/null | grep "^\"$name/$n/" || true)
  med=$(printf '%s\n' "$csv" | awk -F, '$1 ~ /_median"?$/ {print $3}')
  if [ -n "$med" ]; then
    echo "$med"
  else
    printf '%s\n' "$csv" | awk -F, '$1 !~ /_(mean|median|stddev|cv)"?$/ {print $3}' | median
  fi
}

# One timed run of binary $1 in folder $2: appends wall seconds and peak MB to $3.
run_once() {
  local bin=$1 dir=$2 out=$3
  rm -f "$dir/fit.cov"
  (cd "$dir" && /usr/bin/time -v taskset -c "$cores" "$bin" < job.cmd > job.log 2> time.txt) ||
    { echo "fulfit failed in $dir:" >&2; tail -3 "$dir/time.txt" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; w = s}
              /Maximum resident set size/ {p = $2 / 1024}
              END {printf "%s %.0f\n", w, p}' "$dir/time.txt" >> "$out"
}

printf '%6s  %-4s  %9s  %9s  %9s  %9s  %9s  %9s  %9s  %8s\n' n cov "wall (s)" "baseline" "pairs" "dsytrd" \
  "+dorgtr" "wall/bnd" "peak (MB)" "1.2n^2"
for n in "${sizes[@]}"; do
  make_data "$n"
  red=$(lapack_ms BM_LapackReduction "$n")
  full=$(lapack_ms BM_LapackBound "$n")
  for cov in no yes; do
    dir="$work/run$n$cov"
    mkdir -p "$dir"
    name=""
    [ "$cov" = yes ] && name="fit.cov"
    directives "$n" "$name" > "$dir/job.cmd"
    : > "$work/new.txt"
    : > "$work/old.txt"
    run_once "$fulfit" "$dir" /dev/null
    alternate_pairs run_once "$fulfit" "$baseline" "$dir" "$work/new.txt" "$work/old.txt" "$repeat"
    wall=$(awk '{print $1}' "$work/new.txt" | median)
    peak=$(awk '{if ($2 > m) m = $2} END {print m}' "$work/new.txt")
    base="-"
    pairs="-"
    if [ -n "$baseline" ]; then
      base=$(awk '{print $1}' "$work/old.txt" | median)
      pairs=$(paste -d' ' "$work/new.txt" "$work/old.txt" | awk '{printf "%.3f\n", $1 / $3}' | median)
    fi
    # The bound: the reduction alone without the file, with its orthogonal matrix with it.
    bound=$red
    [ "$cov" = yes ] && bound=$full
    ratio=$(awk -v w="$wall" -v b="$bound" 'BEGIN {printf "%.2f", w / (b / 1000)}')
    limit=$(awk -v n="$n" 'BEGIN {printf "%.0f", 1.2 * n * n * 8 / 1048576}')
    printf '%6d  %-4s  %9.2f  %9s  %9s  %9.2f  %9.2f  %9s  %9s  %8s\n' "$n" "$cov" "$wall" "$base" "$pairs" \
      "$(awk -v b="$red" 'BEGIN {print b / 1000}')" "$(awk -v b="$full" 'BEGIN {print b / 1000}')" \
      "$ratio" "$peak" "$limit"
  done
  rm -f "$work/data$n.txt"
done
