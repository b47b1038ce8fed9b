#!/bin/sh
# Installs the build tree into a fresh prefix, as `cmake --install` does for a user, and
# checks that every program named lands in the binary folder and runs from there, that
# the README, every reference page of doc/ and the examples with their data land in the
# documentation folder in the source tree's layout, and that every relative link of the
# installed Markdown names a file there (and, with an anchor, one of that page's headings).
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
for file in README.md doc/*.md examples/README.md examples/rainfall.cmd examples/data/north_american_rainfall.txt; do
  for f in "$src"/$file; do
    rel=${f#"$src"/}
    if ! cmp -s "$f" "$prefix/$docdir/$rel"; then
      echo "not installed: $docdir/$rel"; status=1
    fi
  done
done

# The anchors of a page: its headings as the Markdown renderers make them (lower case,
# punctuation dropped, blanks made hyphens), one a line.
anchors() {
  sed -n 's/^#\{1,6\} \{1,\}//p' "$1" | LC_ALL=C tr 'A-Z' 'a-z' | LC_ALL=C sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}
# Every relative link of every installed page: the file it names, and its anchor.
cd "$prefix/$docdir"
for page in $(find . -name '*.md' | sort); do
  dir=$(dirname "$page")
  for link in $(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//'); do
    case $link in http://* | https://* | mailto:*) continue ;; esac
    path=${link%%#*}
    anchor=
    case $link in *'#'*) anchor=${link#*#} ;; esac
    target=$page
    [ -n "$path" ] && target=$dir/$path
    if [ ! -e "$target" ]; then
      echo "broken link in $docdir/${page#./}: $link"; status=1; continue
    fi
    if [ -n "$anchor" ] && ! anchors "$target" | grep -qx -- "$anchor"; then
      echo "no such anchor in $docdir/${page#./}: $link"; status=1
    fi
  done
done
exit $status
