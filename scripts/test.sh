#!/usr/bin/env bash
# Builds the program and its test bed, then runs the whole test suite against
# throwaway servers that the tests start and stop themselves.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j"$(nproc)"
cd "$top/build"
ctest --output-on-failure -j2
