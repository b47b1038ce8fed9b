#!/usr/bin/env bash
# The knot-subset chain as whole processes on synthetic scattered data (bench/scattered_data.py):
# knopik picks the knots, knofit fits writing its large residual, optimisation parameters,
# surface coefficients, data list and error covariance files, knoput adds the 20 worst-fitted
# points, knofit fits again, critab tabulates GCV, evlist evaluates 100,000 points and evgrid
# a 1,000 x 1,000 grid, both with standard errors. Wall time, CPU time and peak memory of each
# step (/usr/bin/time -v).
#
#   bench/knot_chain.sh [N]        default: 1000000;  KNOTS (default 1000): knots asked of knopik
set -euo pipefail
cd "$(dirname "$0")/.."
N=${1:-1000000}
K=${KNOTS:-1000}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-4}" --target knopik knofit knoput critab evlist evgrid >/dev/null
bin="$PWD/build/release"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
python3 bench/scattered_data.py "$N" > "$work/data.txt"
python3 -c "
for i in range(100000):
    print(f'{(i % 1000) * 0.01:.3f} {(i // 1000) * 0.1:.3f}')" > "$work/points.txt"

knofit_job() {  # knot file, maximum knots, output stem: the answers, one per line
  printf '%s\n' "knot chain" 0 2 0 0 0 "0 10 0 0" "0 10 0 0" 0 2 1 0 1 1 data.txt "$N" 0 "" "$1" "$2" "" "" \
    "$3.res" "$3.opt" "$3.cof" "$3.lis" "$3.cov" ""
}
step() {  # name, program, directives
  local name=$1 exe=$2
  printf '%s\n' "${@:3}" > "$work/$name.cmd"
  (cd "$work" && /usr/bin/time -v "$exe" < "$name.cmd" > "$name.log" 2> "$name.time") ||
    { echo "$name failed:" >&2; tail -3 "$work/$name.time" >&2; exit 1; }
  awk -v name="$name" -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); w = 0; for (i = 1; i <= n; ++i) w = w * 60 + t[i] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 / 1024 }
    END { printf "%-8s  %9.2f  %8.2f  %10.0f\n", name, w, u + s, m }' "$work/$name.time"
}

printf '%-8s  %9s  %8s  %10s\n' step "wall (s)" "cpu (s)" "peak (MB)"
step knopik "$bin/knopik/knopik" 2 0 0 0 "0 10 0 0" "0 10 0 0" 0 1 0 data.txt "$N" 0 "" first.knt "" "$K"
knots=$(wc -l < "$work/first.knt")
mapfile -t answers < <(knofit_job first.knt $((knots + 100)) fit1)
step knofit "$bin/knofit/knofit" "${answers[@]}"
step knoput "$bin/knotedit/knoput" first.knt $((knots + 100)) 0 fit1.res 20 second.knt
mapfile -t answers < <(knofit_job second.knt $((knots + 100)) fit2)
step knofit2 "$bin/knofit/knofit" "${answers[@]}"
step critab "$bin/criterion/critab" fit2.opt 1 fit2.gcv
step evlist "$bin/evlist/evlist" fit2.cof 0 1 fit2.cov 1 "" points.txt 0 "" points.out 1 ""
step evgrid "$bin/evgrid/evgrid" fit2.cof 0 1 fit2.cov 1 "" 0 1 "0 10 0.01" 2 "0 10 0.01" 0 1 surface.grd "" 1 errors.grd ""
echo "knots: $knots, then $(wc -l < "$work/second.knt")"
