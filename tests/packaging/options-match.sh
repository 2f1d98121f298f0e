#!/usr/bin/env bash
# The manual page's OPTIONS name exactly the options that --help names.
#   tests/packaging/options-match.sh DV_MIGRATE doc/dv_migrate.1.in
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 DV_MIGRATE MANUAL_SOURCE" >&2; exit 2; }
export LC_ALL=C

# The names that open an entry of the "Options:" block; the descriptions
# below them mention other options.
help_options() {
  "$1" --help | sed -n '/^Options:$/,/^$/p' | grep -E '^  -' | sed -E 's/^  //; s/  .*//' |
    grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u
}

# The names in the tag lines (the line after each .TP) of the OPTIONS section.
manual_options() {
  sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$1" | sed -n '/^\.TP/{n;p}' | sed 's/\\-/-/g' |
    grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u
}

from_help=$(help_options "$1")
from_manual=$(manual_options "$2")
[ -n "$from_help" ] || { echo "no options found in the output of $1 --help" >&2; exit 1; }
if [ "$from_help" != "$from_manual" ]; then
  echo "only in --help:     $(comm -23 <(echo "$from_help") <(echo "$from_manual") | paste -sd " ")" >&2
  echo "only in the manual: $(comm -13 <(echo "$from_help") <(echo "$from_manual") | paste -sd " ")" >&2
  exit 1
fi
echo "options in --help and in the manual: $(echo "$from_help" | paste -sd " ")"
