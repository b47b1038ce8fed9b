#!/usr/bin/env bash
# What a fit costs as it grows: whole knofit runs on a million synthetic points at 500 to
# 4,000 knots, and whole fulfit runs at 2,000 to 16,000 points, each with the wall time,
# CPU time (user + system) and peak memory of the process (/usr/bin/time -v), on all the
# cores the shell allows. fulfit writes the surface coefficients file only ("cof") and, at
# the sizes of POINTS_ALL, also the data list and the error covariance file ("all", a
# further n by n matrix; the size of the error covariance file is listed). knofit writes the
# surface coefficients file only, unless KNOFIT_ALL=1 adds the second kind of run (the data
# list then also costs a standard error at every data point), or KNOFIT_OUTPUTS lists the
# kinds of run: cof, lis (also the data list), cov (also the error covariance file) and all.
# The load average (/proc/loadavg, one minute) is printed before each run: the machine may be
# shared.
#
#   bench/scale_runs.sh [BUILD_DIR]      default: build/release (built if missing)
#
# KNOTS (default "500 1000 2000 4000"), N (default 1000000), POINTS (default
# "2000 4000 8000 16000"; empty: no fulfit runs) and POINTS_ALL (default "2000 4000 8000")
# change the sizes. The data are those of bench/scattered_data.py
# (fixed seed per size); knofit's knots are every (N/n)-th point.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
read -r -a knots <<< "${KNOTS:-500 1000 2000 4000}"
read -r -a points <<< "${POINTS-2000 4000 8000 16000}"
points_all=" ${POINTS_ALL-2000 4000 8000} "
big=${N:-1000000}

if [ ! -x "$build/knofit/knofit" ] || [ ! -x "$build/fulfit/fulfit" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" --target knofit fulfit >/dev/null
fi
knofit="$PWD/$build/knofit/knofit"
fulfit="$PWD/$build/fulfit/fulfit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) cores allowed"
lscpu | sed -n 's/^Model name: *//p'

# One timed run of $1 in folder $2 (directives in job.cmd): prints the load average before
# it, wall seconds, CPU seconds, peak MiB and the error covariance file's MiB (- if none).
timed() {
  local exe=$1 dir=$2 load
  load=$(cut -d' ' -f1 /proc/loadavg)
  (cd "$dir" && /usr/bin/time -v "$exe" < job.cmd > job.log 2> time.txt) ||
    { echo "$(basename "$exe") failed in $dir:" >&2; tail -3 "$dir/time.txt" >&2; exit 1; }
  awk -F': ' -v load="$load" -v cov="$([ -f "$dir/fit.cov" ] && stat -c %s "$dir/fit.cov" | awk '{ printf "%.0f", $1 / 1048576 }' || echo -)" '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; w = s }
    /User time/ { u = $2 } /System time/ { y = $2 }
    /Maximum resident/ { p = $2 / 1024 }
    END { printf "%6s  %9.2f  %9.1f  %9.0f  %7s\n", load, w, u + y, p, cov }' "$dir/time.txt"
  rm -f "$dir"/fit.*
}

# Optional outputs: blank for the coefficients file only, else the data list and covariances.
lis() { case $1 in all | lis) echo fit.lis ;; *) echo "" ;; esac; }
cov() { case $1 in all | cov) echo fit.cov ;; *) echo "" ;; esac; }

echo
echo "knofit, N = $big points, one surface, GCV"
printf '%6s  %-9s  %6s  %9s  %9s  %9s  %7s\n' n outputs load "wall (s)" "cpu (s)" "peak (MiB)" "cov (MiB)"
python3 bench/scattered_data.py "$big" > "$work/data.txt"
knofit_outputs=cof
[ "${KNOFIT_ALL:-0}" = 1 ] && knofit_outputs="cof all"
knofit_outputs=${KNOFIT_OUTPUTS:-$knofit_outputs}
for n in "${knots[@]}"; do
  for outputs in $knofit_outputs; do
    dir="$work/knofit$n$outputs"
    mkdir -p "$dir"
    awk -v step=$((big / n)) -v n="$n" 'BEGIN { for (k = 1; k <= n; ++k) printf "%6d\n", (k - 1) * step + 1 }' > "$dir/knots.txt"
    printf '%s\n' "knot-subset scale" 0 2 0 0 0 "0 10 0 0" "0 10 0 0" 0 2 1 0 1 1 ../data.txt "$big" 0 "" \
      knots.txt "$n" "" "" "" "" fit.cof "$(lis $outputs)" "$(cov $outputs)" "" > "$dir/job.cmd"
    printf '%6d  %-9s  %s\n' "$n" "$outputs" "$(timed "$knofit" "$dir")"
  done
done
rm -f "$work/data.txt"

echo
echo "fulfit, one surface, GCV"
printf '%6s  %-9s  %6s  %9s  %9s  %9s  %7s\n' n outputs load "wall (s)" "cpu (s)" "peak (MiB)" "cov (MiB)"
for n in "${points[@]}"; do
  python3 bench/scattered_data.py "$n" > "$work/data.txt"
  outputs_of_n=cof
  [[ "$points_all" == *" $n "* ]] && outputs_of_n="cof all"
  for outputs in $outputs_of_n; do
    dir="$work/fulfit$n$outputs"
    mkdir -p "$dir"
    printf '%s\n' "full-knot scale" 0 2 0 0 0 "0 10" "0 10" 0 2 1 0 1 1 ../data.txt "$n" 0 "" \
      "" "" fit.cof "$(lis $outputs)" "$(cov $outputs)" "" > "$dir/job.cmd"
    printf '%6d  %-9s  %s\n' "$n" "$outputs" "$(timed "$fulfit" "$dir")"
  done
done
