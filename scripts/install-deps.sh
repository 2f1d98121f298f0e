#!/usr/bin/env bash
# Installs the Debian packages a task needs, when any is missing. Needs root
# for that; does nothing when all are there.
#   scripts/install-deps.sh            building the program and the test bed; the demonstration
#   scripts/install-deps.sh --package  that and the Windows build, for scripts/package.sh
#   scripts/install-deps.sh --test     --package's and the rest of the test suite: wine, man
#   scripts/install-deps.sh --bench    the first, pgloader and valgrind, for scripts/bench.sh
#                                      --single-transaction and --instructions
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  unixodbc unixodbc-dev odbc-postgresql libsqliteodbc
  postgresql libpq-dev libsqlite3-dev
  googletest libgtest-dev
  nlohmann-json3-dev
)
case "${1:-}" in
  "") ;;
  --test)
    # wine to start the Windows build (with MinGW 1.3 GB, which the
    # demonstration does without); man to render the manual page; lintian
    # to check the Debian package as Debian checks its own; jq to read a
    # report as the guide shows.
    packages+=(wine wine64 man-db groff-base lintian jq) ;&
  --package)
    # The Windows build; dpkg-shlibdeps and file for the Debian package's
    # dependencies.
    packages+=(g++-mingw-w64-x86-64 dpkg-dev file) ;;
  --bench)
    # The benchmark's comparison with pgloader, its instruction counts and
    # its profile; never needed by the tests.
    packages+=(pgloader valgrind linux-perf) ;;
  *)
    echo "usage: $0 [--test | --package | --bench]" >&2
    exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
