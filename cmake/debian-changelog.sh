#!/bin/sh
# The Debian changelog, made from CHANGELOG.md: each "## VERSION (YYYY-MM-DD
# HH:MM UTC)" heading opens an entry, each "- " item becomes a "  * " item,
# the lines indented under it follow it.
#   cmake/debian-changelog.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>" >changelog
set -eu
[ $# -eq 3 ] || { echo "usage: $0 CHANGELOG.md PACKAGE MAINTAINER" >&2; exit 2; }
export LC_ALL=C
awk -v package="$2" -v maintainer="$3" '
  function close_entry() {
    if (!open) return
    cmd = "date -u -R -d \"" stamp "\""
    if ((cmd | getline date) <= 0) { print "bad date: " stamp > "/dev/stderr"; exit 1 }
    close(cmd)
    printf "\n -- %s  %s\n", maintainer, date
    open = 0
  }
  /^## / {
    if (!match($0, /^## [0-9][0-9.]* \([0-9-]+ [0-9:]+ UTC\)$/)) {
      print "bad release heading: " $0 > "/dev/stderr"; exit 1
    }
    close_entry()
    split($0, part, /[ ()]+/)
    if (entries++) print ""
    printf "%s (%s) unstable; urgency=medium\n\n", package, part[2]
    stamp = part[3] " " part[4]
    open = 1
    next
  }
  open && /^- / { print "  * " substr($0, 3); next }
  open && /^  [^ ]/ { print "    " substr($0, 3); next }
  open && /^$/ { next }
  open { print "unexpected line in a release: " $0 > "/dev/stderr"; exit 1 }
  END { close_entry() }
' "$1"
