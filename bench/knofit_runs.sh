#!/usr/bin/env bash
# Whole knofit runs on synthetic scattered data: one surface, GCV, wall time, CPU time and
# peak memory of the process (/usr/bin/time -v), from the directive stream to the surface
# coefficients file, beside the bound 2·N·n² flops at the machine's measured dgemm rate.
#
#   bench/knofit_runs.sh [N ...]        default: 100000 1000000
#
# KNOTS (default "500 1000 2000") lists the knot counts n; the knots are every (N/n)-th
# point. The data are those of bench/scattered_data.py (fixed seed per N). The dgemm rate
# comes from bench_knofold's DgemmRate benchmark, run once before the fits.
# REPEAT (default 1) runs each fit that many times and prints the medians. BASELINE, the
# path of another knofit binary (an earlier build), pairs each run with one of it on the
# same job, the first of the pair taking turns, and adds its median wall time and the median
# of the ratios of the pairs (this build's run over the baseline's).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000 1000000)
read -r -a knots <<< "${KNOTS:-500 1000 2000}"
repeat=${REPEAT:-1}
baseline=${BASELINE:-}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target knofit bench_knofold >/dev/null
knofit="$PWD/build/release/knofit/knofit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=$(build/release/bench/bench_knofold --benchmark_filter=DgemmRate 2>/dev/null |
       sed -n 's/.*gflops=\([0-9.]*\).*/\1/p')
echo "dgemm rate: ${rate:-unknown} GFlop/s"

directives() {  # N, knot count
  printf '%s\n' "knot-subset benchmark" 0 2 0 0 0 "0 10 0 0" "0 10 0 0" 0 2 1 0 1 1 \
    "../data$1.txt" "$1" 0 "" knots.txt "$2" "" "" "" "" fit.cof "" "" ""
}


# One run of binary $1 in folder $2: appends "wall cpu peak" to $3.
run_once() {
  local bin=$1 dir=$2 out=$3
  rm -f "$dir/fit.cof"
  (cd "$dir" && /usr/bin/time -v "$bin" < job.cmd > job.log 2> time.txt) ||
    { echo "knofit failed in $dir:" >&2; tail -3 "$dir/time.txt" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; w = s }
              /User time/ { u = $2 } /System time/ { y = $2 } /Maximum resident/ { p = $2 / 1024 }
              END { printf "%s %.2f %.0f\n", w, u + y, p }' "$dir/time.txt" >> "$out"
}

printf '%9s  %6s  %9s  %8s  %10s  %9s  %9s  %6s\n' N n "wall (s)" "cpu (s)" "peak (MB)" "bound (s)" "baseline" "pairs"
for N in "${sizes[@]}"; do
  python3 bench/scattered_data.py "$N" > "$work/data$N.txt"
  for n in "${knots[@]}"; do
    dir="$work/run$N-$n"
    mkdir -p "$dir"
    awk -v step=$((N / n)) -v n="$n" 'BEGIN { for (k = 1; k <= n; ++k) printf "%6d\n", (k - 1) * step + 1 }' > "$dir/knots.txt"
    directives "$N" "$n" > "$dir/job.cmd"
    : > "$work/new.txt"
    : > "$work/old.txt"
    alternate_pairs run_once "$knofit" "$baseline" "$dir" "$work/new.txt" "$work/old.txt" "$repeat"
    wall=$(awk '{print $1}' "$work/new.txt" | median)
    cpu=$(awk '{print $2}' "$work/new.txt" | median)
    peak=$(awk '{if ($3 > m) m = $3} END {print m}' "$work/new.txt")
    base=-
    pairs=-
    if [ -n "$baseline" ]; then
      base=$(awk '{print $1}' "$work/old.txt" | median)
      pairs=$(paste -d' ' "$work/new.txt" "$work/old.txt" | awk '{printf "%.3f\n", $1 / $4}' | median)
    fi
    bound=$(awk -v N="$N" -v n="$n" -v r="${rate:-0}" 'BEGIN { if (r > 0) printf "%.2f", 2 * N * n * n / (r * 1e9); else print "?" }')
    printf '%9d  %6d  %9s  %8s  %10s  %9s  %9s  %6s\n' "$N" "$n" "$wall" "$cpu" "$peak" "$bound" "$base" "$pairs"
  done
done
