# Shared by the bench scripts (sourced): medians and runs of two builds in pairs.

# The median of the numbers on standard input, one per line.
median() { sort -g | awk '{v[NR] = $1} END {if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# REPEAT pairs of runs: `run BIN DIR OUT` for this build's binary and, when BASE is not
# empty, for the baseline's, the first of the pair taking turns, so that neither build is
# always the one that runs after something else.
#   alternate_pairs RUN BIN BASE DIR NEW_OUT OLD_OUT REPEAT
alternate_pairs() {
  local run=$1 bin=$2 base=$3 dir=$4 new=$5 old=$6 repeat=$7 k
  for ((k = 1; k <= repeat; k++)); do
    if [ -n "$base" ] && ((k % 2 == 0)); then
      "$run" "$base" "$dir" "$old"
      "$run" "$bin" "$dir" "$new"
    else
      "$run" "$bin" "$dir" "$new"
      if [ -n "$base" ]; then "$run" "$base" "$dir" "$old"; fi
    fi
  done
}
