#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/scripts/build.sh"
bash "$here/scripts/build-windows.sh"

jobs="${KESTRUNE_TEST_JOBS:-$(( $(nproc) > 4 ? 4 : $(nproc) ))}"

# The tests run in a throw-away home, so nothing they start (browsers, the
# web view, the keyring) can write into the real one.
test_home="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-test-home.XXXXXX")"
trap 'rm -rf "$test_home"' EXIT
in_test_home() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
      -u DBUS_SESSION_BUS_ADDRESS HOME="$test_home" "$@"
}
status=0
in_test_home ctest --test-dir "$here/build" --output-on-failure --timeout 900 --parallel "$jobs" "$@" || status=$?

# The Windows edition under Wine (its own Wine prefix per run, in a temporary folder).
in_test_home ctest --test-dir "$here/build-windows" --output-on-failure --timeout 900 --parallel "$jobs" "$@" || status=$?
exit "$status"
