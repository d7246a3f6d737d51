#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/scripts/build.sh"

# The Windows edition, cross-built after the native tree (its build runs the
# native art generator; its tests use the native account server).
cmake -S "$here" -B "$here/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake"
cmake --build "$here/build-windows" --parallel "${KESTRUNE_JOBS:-$(nproc)}"

jobs="${KESTRUNE_TEST_JOBS:-$(( $(nproc) > 4 ? 4 : $(nproc) ))}"

# The tests run in a throw-away home, so nothing they start (browsers, the
# web view, the keyring) can write into the real one.
test_home="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-test-home.XXXXXX")"
trap 'rm -rf "$test_home"' EXIT
status=0
for tree in build build-windows; do
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
        -u DBUS_SESSION_BUS_ADDRESS HOME="$test_home" \
        ctest --test-dir "$here/$tree" --output-on-failure --timeout 900 --parallel "$jobs" "$@" || status=1
done
exit "$status"
