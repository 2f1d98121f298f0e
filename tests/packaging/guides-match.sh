#!/usr/bin/env bash
# The options and the exit codes that each guide lists are exactly those
# that --help lists.
#   tests/packaging/guides-match.sh DV_MIGRATE README.md doc/README-windows.txt
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 DV_MIGRATE GUIDE..." >&2; exit 2; }
export LC_ALL=C
program=$1
shift

# What is compared: its name, the heading of its block in --help and of its
# section in a guide (in any case, after any "## "), and what one looks like.
lists=(
  "options|Options:|options|--?[a-zA-Z][a-z-]*"
  "exit codes|Exit codes:|exit codes|[0-9]+"
)

# The first field of each entry: the text before a gap of two blanks on a
# line that opens with two blanks and a dash or a digit, or a Markdown
# table's first cell.
first_fields() {
  sed -nE 's/^  ([-0-9].*)$/\1/p; s/^\| *([^|]*)\|.*$/\1/p' | sed -E 's/  .*//'
}

# --help's block under the heading $1, up to the blank line that ends it.
# awk reads to the end: a reader that quit early would kill the program with
# SIGPIPE when the machine is busy, and pipefail would fail the test silently.
help_block() {
  "$program" --help | awk -v heading="$1" 'done {next} $0 == heading {on = 1; next} on && /^$/ {done = 1; next} on'
}

# The section of guide $1 under heading $2, up to the next heading of its
# kind: "## " in Markdown, a line in capitals in plain text.
guide_section() {
  awk -v heading="$2" '
    { line = $0; sub(/\r$/, "", line) }
    !on { if (tolower(line) == heading || tolower(line) == "## " heading) { on = 1; md = line ~ /^## / } next }
    md && line ~ /^## / { exit }
    !md && line ~ /^[A-Z][A-Z0-9 ._()-]*$/ { exit }
    { print line }' "$1"
}

failed=0
for entry in "${lists[@]}"; do
  IFS='|' read -r what help_heading guide_heading pattern <<<"$entry"
  from_help=$(help_block "$help_heading" | first_fields | grep -oE -- "$pattern" | sort -u)
  [ -n "$from_help" ] || { echo "no $what found in $program --help" >&2; exit 1; }
  for guide in "$@"; do
    from_guide=$(guide_section "$guide" "$guide_heading" | first_fields |
      grep -oE -- "$pattern" | sort -u || true)
    if [ "$from_help" != "$from_guide" ]; then
      echo "$what of $guide:" >&2
      echo "  only in --help:  $(comm -23 <(echo "$from_help") <(echo "$from_guide") | paste -sd " ")" >&2
      echo "  only in $guide: $(comm -13 <(echo "$from_help") <(echo "$from_guide") | paste -sd " ")" >&2
      failed=1
    fi
  done
  echo "$what in --help: $(echo "$from_help" | paste -sd " ")"
done
exit $failed
