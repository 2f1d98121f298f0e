#!/usr/bin/env bash
# Builds the program and its test bed, then runs the test suite against
# throwaway servers that the tests start and stop themselves.
#   scripts/test.sh           the whole suite, as CI runs it: also builds the two
#                             packages (scripts/package.sh), checks the Debian
#                             one, starts the Windows one's program under wine
#                             and runs the demonstration
#   scripts/test.sh --quick   the program and the unit and end-to-end tests
#                             only, for the loop between edits
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/build-env.sh"
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *)
    echo "usage: $0 [--quick]" >&2
    exit 2 ;;
esac
jobs=$(nproc)
# The package check and the demonstration; the demonstration runs alone.
whole_suite_only='^(packages|demo)$'

if $quick; then
  "$top/scripts/install-deps.sh"
else
  "$top/scripts/install-deps.sh" --test
fi
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$top/build"
if $quick; then
  cmake --build . -j"$jobs"
  # The tests wait on their servers and timers more than they compute: twice
  # as many as there are cores keep the cores busy. The whole suite keeps one
  # a core, since the packages build beside it.
  exec ctest --output-on-failure -j"$((2 * jobs))" -LE "$whole_suite_only"
fi

# The benchmark is run by hand, but built here so that it keeps compiling.
cmake --build . -j"$jobs" --target all dv_bench

# The Debian package and the Windows zip build in folders of their own while
# the tests run, at a lower priority: the tests wait on servers more than
# they compute. The zip comes from the cross build in build/windows, so that
# a change breaking Windows fails here.
packaging_log="$top/build/package.log"
set -m  # its own process group, so that an early end can stop all of it
nice -n 10 "$top/scripts/package.sh" >"$packaging_log" 2>&1 &
packaging=$!
set +m
trap 'kill -- -"$packaging" 2>/dev/null || true' EXIT
ctest --output-on-failure -j"$jobs" -LE "$whole_suite_only"
if ! wait "$packaging"; then
  trap - EXIT
  echo "scripts/package.sh failed; the end of $packaging_log:" >&2
  tail -n 40 "$packaging_log" >&2
  exit 1
fi
trap - EXIT
echo "scripts/package.sh: $(ls "$top"/build/packages | paste -sd ' ')"

# The zip's program on its start-up paths under wine; then the Debian package
# and the demonstration.
"$top/tests/windows/wine-smoke.sh" "$top"/build/packages/dv_migrate-*-windows-x64.zip
ctest --output-on-failure -j"$jobs" -L "$whole_suite_only"
