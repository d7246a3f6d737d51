#!/usr/bin/env bash
# Configures and builds everything into build/ (after setting up the machine).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/scripts/setup.sh"

jobs="${KESTRUNE_JOBS:-$(nproc)}"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$here/build" --parallel "$jobs"
