#!/usr/bin/env bash
# Whole knopik runs on synthetic scattered points: wall time and peak memory of the process
# (/usr/bin/time -v), from the directive stream to the knot index and rejected points
# files, on one core.
#
#   bench/knopik_runs.sh [n ...]        default: 100000 1000000
#
# KNOTS (default "1000 2000") lists the knot counts. REPEAT (default 1) runs each
# configuration that many times and reports the shortest wall time, the CPU time (user +
# system) of that run and the largest peak. PIN=c pins the runs to core c with taskset.
# The data are the same for every run of a given n (fixed seed): n points uniform in
# [0, 100] x [0, 100], with a label, one data value and one relative variance, a tenth of
# the values 0 so that the logarithm flags them.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000 1000000)
read -r -a knots <<< "${KNOTS:-1000 2000}"
repeat=${REPEAT:-1}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target knopik >/dev/null
knopik="$PWD/build/release/knopik/knopik"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_data() {
  python3 - "$1" > "$work/data$1.txt" <<'PY'
import random, sys
n = int(sys.argv[1])
rng = random.Random(20261212 + n)
out = []
for i in range(n):
    x, y = 100 * rng.random(), 100 * rng.random()
    z = 0.0 if rng.random() < 0.1 else 1.0 + rng.random()
    out.append(f"S{i:07d} {x:.6f} {y:.6f} {z:.4f} {0.5 + rng.random():.4f}")
sys.stdout.write("\n".join(out) + "\n")
PY
}

directives() {  # n, knots
  printf '%s\n' 2 0 0 0 "0 100 0 0" "0 100 0 0" 1 1 1 "../data$1.txt" "$1" 8 "" knots.txt rejected.txt "$2"
}

pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
printf '%9s  %6s  %9s  %8s  %10s\n' n knots "wall (s)" "cpu (s)" "peak (MB)"
for n in "${sizes[@]}"; do
  make_data "$n"
  for k in "${knots[@]}"; do
    dir="$work/run$n-$k"
    mkdir -p "$dir"
    directives "$n" "$k" > "$dir/job.cmd"
    wall=""
    cpu=""
    peak=0
    for ((r = 1; r <= repeat; r++)); do
      rm -f "$dir/knots.txt" "$dir/rejected.txt"
      (cd "$dir" && /usr/bin/time -v "${pin[@]}" "$knopik" < job.cmd > job.log 2> time.txt) ||
        { echo "knopik failed at n = $n:" >&2; tail -3 "$dir/time.txt" >&2; exit 1; }
      w=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                  for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$dir/time.txt")
      c=$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$dir/time.txt")
      p=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$dir/time.txt")
      if [ -z "$wall" ] || awk -v a="$wall" -v b="$w" 'BEGIN {exit !(b < a)}'; then wall=$w; cpu=$c; fi
      peak=$((p > peak ? p : peak))
    done
    [ "$(wc -l < "$dir/knots.txt")" -eq "$k" ] || { echo "wrong knot count at n = $n" >&2; exit 1; }
    printf '%9d  %6d  %9.2f  %8.2f  %10s\n' "$n" "$k" "$wall" "$cpu" "$peak"
  done
  rm -f "$work/data$n.txt"
done
