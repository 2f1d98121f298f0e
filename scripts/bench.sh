#!/usr/bin/env bash
# Measures the program against a bare loop on throwaway servers.
#   scripts/bench.sh [rows]     rows/s and CPU share on both sources (default 100000)
#   scripts/bench.sh --memory   peak memory at 10,000 and 1,000,000 rows (200,000 and
#                               1,000,000 with --single-transaction)
#   scripts/bench.sh --log      what the log costs: the program with its log and without
#   scripts/bench.sh --verify   what --verify costs against the copy
#   scripts/bench.sh --estimate [rows [mixed-rows]]
#                               --check's estimate against the default run it estimates
#                               (1,000,000 and 100,000 rows by default); with
#                               DV_DURABLE_CLUSTER=1, synchronous_commit on and a cluster
#                               that flushes
#   scripts/bench.sh --instructions [rows]
#                               instructions per row of the default mode and the bare
#                               loop, counted by callgrind; installs valgrind
#   scripts/bench.sh --profile [rows]
#                               one --single-transaction run under perf: each thread's
#                               share and the server's CPU (1,000,000 rows by default);
#                               installs perf
#   scripts/bench.sh --single-transaction [rows [mixed-rows]]
#                               --single-transaction in COPY, with --inserts and with
#                               --verify, pgloader, psql's \copy and a bare source read
#                               row by row and in blocks, synchronous_commit on
#                               (1,000,000 and 200,000 rows by default); installs
#                               pgloader. DV_BENCH_BASELINE=path/to/dv_migrate adds
#                               another build to the same rounds
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/build-env.sh"
# Only these modes need pgloader, valgrind or perf; the other modes and the tests go without them.
case "${1:-}" in
  --single-transaction | --instructions | --profile)
    "$top/scripts/install-deps.sh" --bench ;;
  *)
    "$top/scripts/install-deps.sh" ;;
esac
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target dv_bench >/dev/null
exec "$top/build/bench/dv_bench" "$@"
