#!/usr/bin/env bash
# Configures and builds the Windows edition into build-windows/ with the mingw-w64
# cross toolchain (after the native tree, whose art generator it runs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

[ -x "$here/build/tools/artgen/kestrune-artgen" ] || bash "$here/scripts/build.sh"
bash "$here/scripts/fetch-mingw.sh"
bash "$here/scripts/fetch-webview2.sh"

jobs="${KESTRUNE_JOBS:-$(nproc)}"
cmake -S "$here" -B "$here/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" "$@"
cmake --build "$here/build-windows" --parallel "$jobs"
