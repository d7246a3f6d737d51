#!/usr/bin/env bash
# Command-line benchmark. Needs root: it runs in a private network namespace of
# its own, with the local account server on the program's built-in address.
#   bench/cli/run.sh [BUILD_DIR]     (default: build)
# Prints, side by side in one run (medians of interleaved rounds, their ranges
# and the peak RSS of each): `kestrune-access --version` beside /bin/true, and
# `kestrune-access list` and `list --json` beside `curl -s` of the same endpoint
# (GET /v1/plugins) with the same session, signed in to a fresh account with
# the nine plugins bought and published. KESTRUNE_BENCH_ROUNDS (default 41)
# sets the rounds; KESTRUNE_BENCH_OTHER names another build of the program to
# measure beside this one in the same rounds (an earlier one, say).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"

if [ "${KESTRUNE_BENCH_PRIVATE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "run as root (private network namespace)" >&2; exit 1; }
  exec env KESTRUNE_BENCH_PRIVATE=1 unshare --net bash "$0" "$build"
fi
ip link set lo up

program="$build/bin/kestrune-access"
server="$build/server/kestrune-account-server"
probe="$build/tests/token-store/token-store-probe"
spawn="$build/bench/cli/cli-bench-spawn"
key="$build/publisher-keys/test-a.key"
other="${KESTRUNE_BENCH_OTHER:-}"
rounds="${KESTRUNE_BENCH_ROUNDS:-41}"
for f in "$program" "$server" "$probe" "$spawn"; do [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }; done
api="$(sed -n 's/^KESTRUNE_ACCOUNT_SERVER:STRING=//p' "$build/CMakeCache.txt")"
[ "$api" = "http://127.0.0.1:8787" ] || { echo "the program talks to $api; this benchmark serves http://127.0.0.1:8787" >&2; exit 1; }

work="$(mktemp -d /var/tmp/kestrune-cli-bench-XXXXXX)"
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

"$server" serve --data "$work/data" --listen 127.0.0.1 --port 8787 --no-demo > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/server.log" && break; sleep 0.1; done
grep -q '^listening on' "$work/server.log" || { cat "$work/server.log" >&2; exit 1; }

email=bench@example.com
password='a long bench password 7'
admin() { "$server" admin --data "$work/data" "$@" > /dev/null; }
admin create-account "$email" --password-stdin <<< "$password"
for id in kestrune-summit kestrune-tilt kestrune-lane kestrune-press bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack; do
  admin purchase "$email" "$id"
  admin publish "$id" linux 1.0.0 --signing-key "$key"
done

# One person, no session bus (the session key in its key file), one session:
# made by a sign-in here and handed to the program's store.
export HOME="$work/home" LANGUAGE=en
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS DISPLAY
mkdir -p "$HOME"
token="$(curl -s -H 'content-type: application/json' \
              -d "{\"email\":\"$email\",\"password\":\"$password\"}" "$api/v1/auth/login" \
         | python3 -c 'import json, sys; print(json.load(sys.stdin)["token"])')"
"$probe" set "$HOME/.config/kestrune-access" "$token"
"$program" list > /dev/null || { echo "the program's list failed" >&2; exit 1; }

curl_bin="$(command -v curl)"
commands=(
  "true=true" -- /bin/true ";;"
  "kestrune-access --version=true" -- "$program" --version ";;"
  "curl -s /v1/plugins=curl -s /v1/plugins" -- "$curl_bin" -s -H "authorization: Bearer $token" "$api/v1/plugins" ";;"
  "kestrune-access list=curl -s /v1/plugins" -- "$program" list ";;"
  "kestrune-access list --json=curl -s /v1/plugins" -- "$program" list --json
)
if [ -n "$other" ]; then
  commands+=(
    ";;" "other --version=true" -- "$other" --version
    ";;" "other list=curl -s /v1/plugins" -- "$other" list
    ";;" "other list --json=curl -s /v1/plugins" -- "$other" list --json
  )
fi

echo "kestrune-access command line, $rounds interleaved rounds, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/bench/cli/measure.py" "$spawn" "$rounds" "${commands[@]}"
