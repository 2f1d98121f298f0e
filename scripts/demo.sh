#!/usr/bin/env bash
# Builds the program, then runs one complete migration on throwaway servers
# (a PostgreSQL cluster in a temporary folder, a sample source) and shows
# what the operator sees. Everything it starts is stopped at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# A new build folder uses Ninja, which compiles a program's sources while the
# libraries it links are still building; a folder keeps the generator it was
# made with.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target dv_migrate dv_standin dv_demo >/dev/null
exec "$top/build/tests/dv_demo"
