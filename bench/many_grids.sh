#!/usr/bin/env bash
# What thousands of outputs cost against hundreds: evgrid writing every surface grid and
# error grid (Arc/Info text, 25 x 25 cells) of a 14-point fit of two variables with 400
# surfaces (800 grids) and of one with 2,100 surfaces (4,200 grids), both timed in this one
# run (wall time of the evgrid process), with their ratio; then the 2,100-surface job once
# more, sent SIGTERM as soon as its 4,200 temporaries exist: its status (143 expected) and
# the entries left in its folder, hidden ones too (0 expected). The fits themselves (fulfit)
# take most of the script's time.
# The load average (/proc/loadavg, one minute) is printed before each run: the machine may
# be shared.
#
#   bench/many_grids.sh [BUILD_DIR]      default: build/release (built if missing)
#
# SURFACES (default "400 2100") changes the fits.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
read -r -a surfaces <<< "${SURFACES:-400 2100}"
if [ ! -x "$build/fulfit/fulfit" ] || [ ! -x "$build/evgrid/evgrid" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" --target fulfit evgrid >/dev/null
fi
work=$(mktemp -d /tmp/many_grids_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The fit of n surfaces: the data of the 800-grid test (tests/outputs/folders_test.cpp).
fit() {
  local n=$1
  mkdir -p "fit$n"
  awk -v n="$n" 'BEGIN {
    for (k = 0; k < 14; ++k) {
      x = 1 + (k * 7) % 9 + 0.13 * k; y = 1 + (k * 5) % 8 * 1.1 + 0.07 * k
      line = sprintf("P%04d %.3f %.3f", k, x, y)
      for (s = 0; s < n; ++s)
        line = line sprintf(" %.3f", sin(0.3 * x + 0.01 * s) + cos(0.2 * y * (1 + s % 7)) + 0.05 * ((k * 31 + s * 17) % 11 - 5))
      print line
    } }' > "fit$n/many.txt"
  printf 'many surfaces\n0\n2\n0\n0\n0\n0 12 0 0\n0 12 0 0\n0\n2\n%d\n0\n1\n1\nmany.txt\n100\n5\n\n\n\nm.cof\n\nm.cov\n\n' "$n" |
    (cd "fit$n" && "$build/fulfit/fulfit" > fulfit.out)
}

# evgrid's directives for every grid of the fit of n surfaces, in the folder grids; the
# last answer (the error grids' format) left out.
grid_job() {
  local n=$1 s
  printf 'm.cof\n0\n1\nm.cov\n1\n\n0\n1\n0 12 0.5\n2\n0 12 0.5\n0\n2\n'
  for ((s = 1; s <= n; ++s)); do echo "grids/z$s.asc"; done
  printf '(25(1X,F8.3))\n2\n'
  for ((s = 1; s <= n; ++s)); do echo "grids/e$s.asc"; done
}

declare -A wall
for n in "${surfaces[@]}"; do
  start=$(date +%s.%N)
  fit "$n"
  printf '%5d surfaces: fit made in %.1f s\n' "$n" "$(echo "$(date +%s.%N) - $start" | bc)"
  rm -rf "fit$n/grids" && mkdir "fit$n/grids"
  { grid_job "$n"; echo '(25(1X,F8.4))'; } > "fit$n/evgrid.cmd"
  echo "load $(cut -d' ' -f1 /proc/loadavg)"
  start=$(date +%s.%N)
  (cd "fit$n" && "$build/evgrid/evgrid" < evgrid.cmd > evgrid.out)
  wall[$n]=$(echo "$(date +%s.%N) - $start" | bc)
  printf '%5d surfaces, %5d grids: %8.2f s wall, %6.2f ms per grid, %d files\n' "$n" $((2 * n)) "${wall[$n]}" \
    "$(echo "1000 * ${wall[$n]} / (2 * $n)" | bc -l)" "$(ls -A "fit$n/grids" | wc -l)"
done
if [ "${#surfaces[@]}" -ge 2 ]; then
  a=${surfaces[0]} b=${surfaces[-1]}
  printf 'wall time of %d grids / %d grids: %.2f (outputs %.2f times as many)\n' $((2 * b)) $((2 * a)) \
    "$(echo "${wall[$b]} / ${wall[$a]}" | bc -l)" "$(echo "$b / $a" | bc -l)"
fi

# SIGTERM once every temporary of the largest job exists (evgrid then computes, writes and
# commits its grids): the folder is listed until it holds them all.
n=${surfaces[-1]}
rm -rf "fit$n/grids" && mkdir "fit$n/grids"
(cd "fit$n" && exec "$build/evgrid/evgrid" < evgrid.cmd > evgrid.out 2> evgrid.err) &
pid=$!
made=0
while kill -0 "$pid" 2> /dev/null; do
  made=$(ls -A "fit$n/grids" | wc -l)
  [ "$made" -ge $((2 * n)) ] && break
done
kill -TERM "$pid" 2> /dev/null || true
status=0
wait "$pid" || status=$?
printf 'SIGTERM with %d temporaries made: status %d, %d entries left in the folder\n' "$made" "$status" \
  "$(ls -A "fit$n/grids" | wc -l)"
