#!/usr/bin/env bash
# The programs on one core and on all cores, on an idle machine and under a competing load
# of one busy process per core (started and stopped here): wall, user and system time and
# involuntary context switches of the whole process (/usr/bin/time), median of REPEAT runs.
#
#   bench/parallel_runs.sh [job ...]     jobs: evgrid evlist fulfit (default: all three)
#
#   evgrid   values only over a 1000 x 1000 grid of a 2,000-knot surface (binary grid)
#   evlist   values and model standard errors at 100,000 points of the same surface
#   fulfit   a fit of 4,000 scattered points, one surface, GCV, no covariance file
#
# One core is `taskset -c 0`; all cores is the process as started, which uses the cores
# its affinity mask and cgroup quota allow. Nothing else is set: no environment variable.
# REPEAT (default 3) runs per configuration; BUILD (default build/release) is the tree
# whose programs are timed, so that two builds can be compared on the same data.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(evgrid evlist fulfit)
repeat=${REPEAT:-3}
build=${BUILD:-build/release}
ncores=$(nproc)

if [ "$build" = build/release ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j4 --target fulfit evlist evgrid >/dev/null
fi
bin="$PWD/$build"
work=$(mktemp -d)
load_pids=()
stop_load() {
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${load_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; rm -rf "$work"' EXIT
start_load() {
  for ((i = 0; i < ncores; i++)); do
    sh -c 'while :; do :; done' &
    load_pids+=($!)
  done
  sleep 1
}

# n points uniform in [0, 10] x [0, 10], a smooth surface plus noise (fixed seed).
make_data() { python3 bench/scattered_data.py "$1" > "$work/data$1.txt"; }
fit_directives() {  # n, surface file, covariance file (blank: none)
  printf '%s\n' "SYNTHETIC SURFACE" 0 2 0 0 0 "0 10" "0 10" 0 2 1 0 1 1 \
    "data$1.txt" "$1" 0 "" "" "" "$2" "" "$3" ""
}

# The 2,000-knot surface with its error covariance, and the 100,000 points.
make_data 2000
fit_directives 2000 s.cof s.cov > "$work/fit2000.cmd"
(cd "$work" && "$bin/fulfit/fulfit" < fit2000.cmd > fit2000.log)
python3 - > "$work/points.txt" <<'PY'
import random
rng = random.Random(7)
for _ in range(100000):
    print(f"{10 * rng.random():.6f} {10 * rng.random():.6f}")
PY
printf '%s\n' s.cof 1 1 "" 0 1 "0 9.99 0.01" 2 "0 9.99 0.01" 0 1 z.grd "" > "$work/evgrid.cmd"
printf '%s\n' s.cof 1 1 s.cov 1 "" points.txt 0 "" out.txt 0 "" > "$work/evlist.cmd"
make_data 4000
fit_directives 4000 "" "" > "$work/fulfit.cmd"

run_job() {  # job, cores (one|all): prints wall user sys involuntary-switches
  local job=$1 pin=()
  [ "$2" = one ] && pin=(taskset -c 0)
  rm -f "$work/z.grd" "$work/out.txt"
  (cd "$work" && /usr/bin/time -f "%e %U %S %c" -o time.txt "${pin[@]}" "$bin/$job/$job" < "$job.cmd" > "$job.log") ||
    { echo "$job failed:" >&2; tail -3 "$work/$job.log" >&2; exit 1; }
  cat "$work/time.txt"
}


echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $ncores cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-7s %-5s %-6s %9s %9s %9s %10s\n' job cores load "wall (s)" "user (s)" "sys (s)" "invol cs"
for load in idle loaded; do
  [ "$load" = loaded ] && start_load
  for job in "${jobs[@]}"; do
    for cores in one all; do
      : > "$work/runs.txt"
      for ((k = 1; k <= repeat; k++)); do run_job "$job" "$cores" >> "$work/runs.txt"; done
      printf '%-7s %-5s %-6s %9.2f %9.2f %9.2f %10.0f\n' "$job" "$cores" "$load" \
        "$(awk '{print $1}' "$work/runs.txt" | median)" "$(awk '{print $2}' "$work/runs.txt" | median)" \
        "$(awk '{print $3}' "$work/runs.txt" | median)" "$(awk '{print $4}' "$work/runs.txt" | median)"
    done
  done
  [ "$load" = loaded ] && stop_load
done
