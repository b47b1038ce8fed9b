#!/usr/bin/env bash
# Whole fulfit runs on synthetic scattered data: wall time and peak memory of the process
# (/usr/bin/time -v), one surface fitted by GCV, without and with the error covariance
# file, beside the decomposition bound (LAPACK's tridiagonal reduction and orthogonal
# matrix of the same order, from bench_decompose) and 2.2 n^2 doubles.
#
#   bench/fulfit_runs.sh [n ...]        default: 1000 2000 4000
#
# JOBS sets the parallel build jobs (default: all cores).
# THREADS (default 2) sets the cores: the runs are pinned to cores 0..THREADS-1 with
# taskset, whose affinity mask the programs (and OpenBLAS within them) follow. REPEAT (default 1)
# runs each configuration that many times and reports the shortest wall time (and the
# largest peak), against the noise of other work on the machine. The data are the same
# for every run of a given n (fixed seed).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 2000 4000)
threads=${THREADS:-2}
repeat=${REPEAT:-1}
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

# The bound: bench_decompose's LAPACK reduction at the same n, the shortest of REPEAT runs
# (the median of its own repetitions at n = 1000 and 2000, where it reports only that).
bound_ms() {
  local n=$1
  BENCH_DECOMPOSE_EXTRA=$n taskset -c "$cores" "$bench_decompose" \
    --benchmark_filter="BM_LapackBound/$n/" --benchmark_repetitions="$repeat" --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 !~ /BM_LapackBound/ {next}
             $1 ~ /_median"?$/ {med = $3; next}
             $1 ~ /_(mean|stddev|cv)"?$/ {next}
             {if (min == "" || $3 + 0 < min + 0) min = $3}
             END {v = (min != "") ? min : med; if (v != "") printf "%.0f", v}'
}

printf '%6s  %-6s  %10s  %10s  %7s  %12s  %12s\n' n cov "wall (s)" "bound (s)" ratio "peak (MB)" "2.2n^2 (MB)"
for n in "${sizes[@]}"; do
  make_data "$n"
  b=$(bound_ms "$n")
  for cov in no yes; do
    dir="$work/run$n$cov"
    mkdir -p "$dir"
    name=""
    [ "$cov" = yes ] && name="fit.cov"
    directives "$n" "$name" > "$dir/job.cmd"
    wall=""
    peak=0
    for ((k = 1; k <= repeat; k++)); do
      rm -f "$dir/fit.cov"
      (cd "$dir" && /usr/bin/time -v taskset -c "$cores" "$fulfit" < job.cmd > job.log 2> time.txt) ||
        { echo "fulfit failed at n = $n:" >&2; tail -3 "$dir/time.txt" >&2; exit 1; }
      w=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$dir/time.txt")
      p=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$dir/time.txt")
      wall=$(awk -v a="$wall" -v b="$w" 'BEGIN {print (a == "" || b < a) ? b : a}')
      peak=$((p > peak ? p : peak))
    done
    ratio="-"
    bs="-"
    if [ -n "$b" ]; then
      bs=$(awk -v b="$b" 'BEGIN {printf "%.2f", b / 1000}')
      ratio=$(awk -v w="$wall" -v b="$b" 'BEGIN {printf "%.2f", w / (b / 1000)}')
    fi
    limit=$(awk -v n="$n" 'BEGIN {printf "%.0f", 2.2 * n * n * 8 / 1048576}')
    printf '%6d  %-6s  %10.2f  %10s  %7s  %12s  %12s\n' "$n" "$cov" "$wall" "$bs" "$ratio" "$peak" "$limit"
  done
  rm -f "$work/data$n.txt"
done
