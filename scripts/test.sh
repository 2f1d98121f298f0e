#!/usr/bin/env bash
# Builds the program and its test bed, then runs the whole test suite against
# throwaway servers that the tests start and stop themselves. The program's
# Windows build is cross-compiled and smoke-tested under wine on the way.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --test
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j"$(nproc)"
# The benchmark is run by hand, but built here so that it keeps compiling.
cmake --build "$top/build" -j"$(nproc)" --target dv_bench
# The same source for Windows, so that a change breaking it fails here; then
# its start-up paths under wine.
cmake -S "$top" -B "$top/build/windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
cmake --build "$top/build/windows" -j"$(nproc)"
"$top/tests/windows/wine-smoke.sh" "$top/build/windows/dv_migrate.exe"
cd "$top/build"
ctest --output-on-failure -j2
