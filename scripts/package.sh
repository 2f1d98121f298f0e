#!/usr/bin/env bash
# Builds the two packages into build/packages/:
#   dv-migrate_<version>_amd64.deb         from a Release build in build/release
#   dv_migrate-<version>-windows-x64.zip   from the MinGW cross build in build/windows
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/build-env.sh"
"$top/scripts/install-deps.sh" --package
out="$top/build/packages"
# Only this run's packages, so that a version left from before cannot be taken.
rm -rf "$out"
mkdir -p "$out"

pack() {  # build folder
  cpack --config "$1/CPackConfig.cmake" -B "$out"
  rm -rf "$out/_CPack_Packages"
}

cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DDV_BUILD_TESTS=OFF
cmake -S "$top" -B "$top/build/windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
# Both builds at once, sharing the cores: neither waits for the other's last
# sources. A failed build waits for the other, so that none is left running.
cmake --build "$top/build/windows" -j"$(nproc)" &
windows=$!
release_built=true
cmake --build "$top/build/release" -j"$(nproc)" || release_built=false
wait "$windows"
$release_built
pack "$top/build/release"
pack "$top/build/windows"
