#!/usr/bin/env bash
# Measures the program against a bare loop on throwaway servers.
#   scripts/bench.sh [rows]     rows/s and CPU share on both sources (default 100000)
#   scripts/bench.sh --memory   peak memory at 10,000 and 1,000,000 rows
#   scripts/bench.sh --log      what the log costs: the program with its log and without
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target dv_bench >/dev/null
exec "$top/build/bench/dv_bench" "$@"
