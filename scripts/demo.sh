#!/usr/bin/env bash
# Builds the program, then runs one complete migration on throwaway servers
# (a PostgreSQL cluster in a temporary folder, a sample source) and shows
# what the operator sees. Everything it starts is stopped at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/build-env.sh"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target dv_migrate dv_standin dv_demo >/dev/null
exec "$top/build/tests/dv_demo"
