#!/usr/bin/env bash
# Builds the program and starts it together with the local account server,
# which it talks to by default (http://127.0.0.1:8787). The server signs its
# demo builds with a demo key it makes at its first start; the program is then
# built to trust that key alone.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/scripts/build.sh"

data="${KESTRUNE_SERVER_DATA:-$HOME/.local/share/kestrune-account-server}"
mkdir -p "$data"

server_pid=""
if ! (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then
  "$here/build/server/kestrune-account-server" serve --data "$data" --port 8787 &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null' EXIT
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null && break; sleep 0.1; done
  echo "Account server running on http://127.0.0.1:8787 with its data in $data"
  echo "Six-digit codes for first access and forgotten passwords appear in this console."
else
  echo "An account server already answers on 127.0.0.1:8787; using it."
fi

demo_key="$data/demo-publisher.pub"
if [ -s "$demo_key" ]; then
  cmake -S "$here" -B "$here/build" -DKESTRUNE_PUBLISHER_KEYS="$(tr -d '[:space:]' < "$demo_key")" > /dev/null
  cmake --build "$here/build" --target kestrune-access --parallel "${KESTRUNE_JOBS:-$(nproc)}"
else
  echo "No demo publisher key in $data: the program will refuse the server's builds." >&2
fi

"$here/build/kestrune-access"
