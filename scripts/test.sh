#!/usr/bin/env bash
# Builds the program and its test bed, then runs the whole test suite against
# throwaway servers that the tests start and stop themselves. The packages are
# built on the way (scripts/package.sh), and the Windows one's program is
# smoke-tested under wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --test
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j"$(nproc)"
# The benchmark is run by hand, but built here so that it keeps compiling.
cmake --build "$top/build" -j"$(nproc)" --target dv_bench
# The Debian package and the Windows zip, the latter from the cross build in
# build/windows, so that a change breaking Windows fails here; then the zip's
# program on its start-up paths under wine. ctest checks the Debian package.
"$top/scripts/package.sh"
"$top/tests/windows/wine-smoke.sh" "$top"/build/packages/dv_migrate-*-windows-x64.zip
cd "$top/build"
ctest --output-on-failure -j2
