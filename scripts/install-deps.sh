#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demonstration need,
# when any is missing. Needs root for that; does nothing when all are there.
#   scripts/install-deps.sh          what the build, the tests and the demonstration need
#   scripts/install-deps.sh --bench  that and pgloader, for scripts/bench.sh --single-transaction
set -euo pipefail

packages=(
  build-essential cmake
  unixodbc unixodbc-dev odbc-postgresql libsqliteodbc
  postgresql libpq-dev libsqlite3-dev
  googletest libgtest-dev
  # The Windows build of the program, and wine to start it.
  g++-mingw-w64-x86-64 wine wine64
)
# The benchmark's comparison with pgloader; never needed by the tests.
if [ "${1:-}" = --bench ]; then
  packages+=(pgloader)
fi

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
