#!/bin/sh
# Installs the build tree into a fresh prefix, as `cmake --install` does for a user, and
# checks that every program named lands in the binary folder and runs from there, and that
# every reference page of doc/, the README and the examples with their data land in the
# documentation folder.
# Usage: install_check.sh CMAKE BUILD_DIR SOURCE_DIR BINDIR DOCDIR PROGRAM...
set -eu
cmake=$1 build=$2 src=$3 bindir=$4 docdir=$5
shift 5
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
status=0
for program in "$@"; do
  exe="$prefix/$bindir/$program"
  if [ ! -x "$exe" ]; then
    echo "not installed: $bindir/$program"; status=1; continue
  fi
  # With no directives a program prints its banner, its name in capitals first, and stops.
  name=$(echo "$program" | tr a-z A-Z)
  if ! "$exe" < /dev/null 2>/dev/null | head -n 1 | grep -q "^ $name "; then
    echo "does not run from the prefix: $bindir/$program"; status=1
  fi
done
for page in "$src"/doc/*.md; do
  if ! cmp -s "$page" "$prefix/$docdir/$(basename "$page")"; then
    echo "not installed: $docdir/$(basename "$page")"; status=1
  fi
done
for file in README.md examples/README.md examples/rainfall.cmd examples/data/north_american_rainfall.txt; do
  if ! cmp -s "$src/$file" "$prefix/$docdir/$file"; then
    echo "not installed: $docdir/$file"; status=1
  fi
done
exit $status
