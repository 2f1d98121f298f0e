#!/usr/bin/env bash
# The demonstration, on a machine without wine, installs no Windows tooling.
# Shims first on PATH say that no Debian package is installed, so
# scripts/demo.sh asks apt-get for all it needs, and apt-get only records the
# request; wine and the MinGW compiler record any start and fail. All else is
# real: scripts/demo.sh configures and builds into SOURCE_DIR/build (which the
# suite has built already, so nothing is compiled again) and runs the
# demonstration to its end. Needs root, as installing would.
#   tests/packaging/demo-without-wine.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: scripts/demo.sh installs packages only as root"; exit 77; }
top=$(realpath "$1")

work=$(mktemp -d /tmp/dv-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
shims="$work/shims"
mkdir "$shims"
cat >"$shims/dpkg-query" <<'EOF_SHIM'
#!/bin/sh
echo "dpkg-query: no packages found matching $*" >&2
exit 1
EOF_SHIM
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/apt-get.txt" >"$shims/apt-get"
for tool in wine wine64 wineserver x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix; do
  printf '#!/bin/sh\necho "$0 $*" >>"%s"\nexit 127\n' "$work/started.txt" >"$shims/$tool"
done
chmod +x "$shims"/*

set +e
PATH="$shims:$PATH" "$top/scripts/demo.sh" </dev/null >"$work/demo.txt" 2>&1
code=$?
set -e

failures=()
[ "$code" -eq 0 ] || failures+=("scripts/demo.sh exit code $code; its last lines:"$'\n'"$(tail -n 30 "$work/demo.txt")")
requested=$(sed -n 's/^install //p' "$work/apt-get.txt" 2>/dev/null | tr ' ' '\n' | grep -v '^-' | sort -u || true)
[ -n "$requested" ] || failures+=("apt-get install was not asked for anything: $(cat "$work/apt-get.txt" 2>&1)")
windows=$(grep -iE 'wine|mingw|windows' <<<"$requested" || true)
[ -z "$windows" ] || failures+=("apt-get install was asked for: $(paste -sd " " <<<"$windows")")
[ ! -e "$work/started.txt" ] || failures+=("started: $(cat "$work/started.txt")")

echo "scripts/demo.sh asked apt-get to install: $(paste -sd " " <<<"$requested")"
if [ ${#failures[@]} -ne 0 ]; then
  printf '%s\n' "${failures[@]}" >&2
  exit 1
fi
