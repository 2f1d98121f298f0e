#!/usr/bin/env bash
# The tree's rooms by what they include: db/ and odbc/ take nothing of app/
# but the log and the platform layer, and the platform layer takes nothing of
# ours outside itself.
#   tests/layout/includes.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
cd "$1"

# Each #include of one of our folders in the files below $1, as FILE:LINE:PATH.
includes() {
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](app|db|odbc|bench|tests)/' "$1" |
    sed -E 's/^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1:\2/'
}

[ -d db ] && [ -d odbc ] && [ -d app/platform ] || { echo "no db/, odbc/ or app/platform/ in $PWD" >&2; exit 2; }
violations=$(
  { includes db; includes odbc; } | grep -vE ':(app/Logger\.h|app/platform/[^/]+)$' | grep -E ':app/' || true
  includes app/platform | grep -vE ':app/platform/[^/]+$' || true
  # A path that climbs out of its folder would pass unseen above.
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' db odbc app/platform || true
)
if [ -n "$violations" ]; then
  echo "includes across the rooms of the tree (doc/design.md):" >&2
  echo "$violations" >&2
  exit 1
fi
echo "db/ and odbc/ include of app/ only app/Logger.h and app/platform/; app/platform/ includes only itself"
