#!/usr/bin/env bash
# What flushing the outputs to disk costs: the same jobs run with the programs of two build
# trees in turn (A B A B ..., RUNS pairs, default 5), wall seconds of each whole job and the
# median of each side and of the pairwise ratio A/B. Tree B is the same source with the
# fsync calls of the commit in recio/file.cpp taken out. The jobs: the demo's ten program runs
# (scripts/demo without its maps) in a fresh folder, and evlist on 1,000,000 points with
# standard errors (a 72 MB output file).
#
#   bench/fsync_cost.sh TREE_A TREE_B        e.g. build/release /tmp/nofsync/build/release
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
repo=$PWD
A=$(realpath "$1") B=$(realpath "$2") runs=${RUNS:-5}
work=$(mktemp -d "$repo/build/fsync-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT

demo() {  # the demo's program runs with the programs of tree $1
  local d
  d=$(mktemp -d "$work/demo.XXXXXX")
  mkdir "$d/w" && ln -s "$repo/examples" "$d/examples"
  (cd "$d/w" && for j in fulfit/fulfit:colorado_temperature evlist/evlist:colorado_evlist evgrid/evgrid:colorado_evgrid \
      fulfit/fulfit:rainfall knopik/knopik:rainfall_knopik knofit/knofit:rainfall_knofit knotedit/knoput:rainfall_knoput \
      knofit/knofit:rainfall_knofit2 criterion/critab:rainfall_critab criterion/critab:rainfall_knofit_critab; do
    "$1/${j%%:*}" < "../examples/${j#*:}.cmd" > /dev/null
  done)
  rm -rf "$d"
}
mkdir "$work/evl"
(cd "$work/evl" && sed "s#\.\./examples#$repo/examples#" "$repo/examples/colorado_temperature.cmd" | "$A/fulfit/fulfit" > /dev/null)
python3 -c "
import random
r = random.Random(7)
with open('$work/evl/pts.txt', 'w') as f:
    for i in range(1000000):
        f.write('P%05d %.3f %.3f %.0f\n' % (i % 100000, r.uniform(-109.4, -101.1), r.uniform(36.6, 41.4), r.uniform(1000, 4000)))"
printf '%s\n' colorado.cof 0 1 colorado.cov 1 "" pts.txt 6 "" out.txt 1 "" > "$work/evl/job.cmd"
evl() { (cd "$work/evl" && "$1/evlist/evlist" < job.cmd > /dev/null && rm -f out.txt); }

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
for job in demo evl; do
  : > "$work/a" && : > "$work/b" && : > "$work/r"
  for ((i = 0; i < runs; ++i)); do
    a=$(seconds $job "$A") && b=$(seconds $job "$B")
    echo "$a" >> "$work/a" && echo "$b" >> "$work/b" && echo "$a / $b" | bc -l >> "$work/r"
  done
  printf '%-5s  A %6.2f s  B %6.2f s  A/B %5.3f\n' $job "$(median < "$work/a")" "$(median < "$work/b")" "$(median < "$work/r")"
done
