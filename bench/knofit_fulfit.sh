#!/usr/bin/env bash
# knofit beside fulfit on the same data when every point is a knot: one surface, GCV, the
# surface coefficients file only; wall and CPU time and peak memory of each whole process
# (/usr/bin/time -v), the two programs alternating, median of REPEAT runs each.
#
#   bench/knofit_fulfit.sh [n ...]        default: 4000
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(4000)
repeat=${REPEAT:-3}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target knofit fulfit >/dev/null
bin="$PWD/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wall, cpu, peak MB of one run of program $1 in directory $2
timed() {
  rm -f "$2/fit.cof"
  (cd "$2" && /usr/bin/time -v "$bin/$1/$1" < job.cmd > job.log 2> time.txt) ||
    { echo "$1 failed in $2:" >&2; tail -3 "$2/time.txt" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; w = s }
              /User time/ { u = $2 } /System time/ { y = $2 } /Maximum resident/ { p = $2 / 1024 }
              END { printf "%.2f %.2f %.0f\n", w, u + y, p }' "$2/time.txt"
}

printf '%6s  %-7s  %9s  %8s  %10s\n' n program "wall (s)" "cpu (s)" "peak (MB)"
for n in "${sizes[@]}"; do
  python3 bench/scattered_data.py "$n" > "$work/data$n.txt"
  mkdir -p "$work/fulfit$n" "$work/knofit$n"
  printf '%s\n' "side by side" 0 2 0 0 0 "0 10" "0 10" 0 2 1 0 1 1 \
    "../data$n.txt" "$n" 0 "" "" "" fit.cof "" "" "" > "$work/fulfit$n/job.cmd"
  awk -v n="$n" 'BEGIN { for (k = 1; k <= n; ++k) printf "%6d\n", k }' > "$work/knofit$n/knots.txt"
  printf '%s\n' "side by side" 0 2 0 0 0 "0 10" "0 10" 0 2 1 0 1 1 \
    "../data$n.txt" "$n" 0 "" knots.txt "$n" "" "" "" "" fit.cof "" "" "" > "$work/knofit$n/job.cmd"
  : > "$work/fulfit.txt"
  : > "$work/knofit.txt"
  for ((r = 0; r < repeat; r++)); do
    timed fulfit "$work/fulfit$n" >> "$work/fulfit.txt"
    timed knofit "$work/knofit$n" >> "$work/knofit.txt"
  done
  for p in fulfit knofit; do
    printf '%6d  %-7s  %9s  %8s  %10s\n' "$n" "$p" "$(cut -d' ' -f1 "$work/$p.txt" | median)" \
      "$(cut -d' ' -f2 "$work/$p.txt" | median)" "$(cut -d' ' -f3 "$work/$p.txt" | median)"
  done
done
