#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/scripts/build.sh"

jobs="${KESTRUNE_TEST_JOBS:-$(( $(nproc) > 4 ? 4 : $(nproc) ))}"
ctest --test-dir "$here/build" --output-on-failure --timeout 900 --parallel "$jobs" "$@"
