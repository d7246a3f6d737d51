#!/usr/bin/env bash
# Account server figures: requests per second of GET /v1/plugins with a token
# at 1, 8 and 64 connections (wrk), and download throughput with the server's
# memory before and after. Everything runs on 127.0.0.1 in a temporary folder.
# usage: bench/server/run.sh [path/to/kestrune-account-server]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="${1:-$here/../../build/server/kestrune-account-server}"
seconds="${KESTRUNE_BENCH_SECONDS:-5}"
archive_mib="${KESTRUNE_BENCH_ARCHIVE_MIB:-256}"

work="$(mktemp -d)"
server=""
cleanup() { [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
data="$work/data"
umask 077

# A throwaway account with a random password, read from files only.
head -c 18 /dev/urandom | base64 > "$work/password"
"$exe" admin --data "$data" create-account bench@example.com --password-stdin < "$work/password"
"$exe" admin --data "$data" subscription bench@example.com active --next-charge 4102444800000
for id in kestrune-summit kestrune-tilt kestrune-lane kestrune-press bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack; do
    "$exe" admin --data "$data" publish "$id" linux 1.0.0
done

# A large stored archive, so that the transfer and not the set-up is measured.
bundle="$work/big/Bolvar Hall.vst3/Contents/x86_64-win"
mkdir -p "$bundle"
head -c "$((archive_mib * 1024 * 1024))" /dev/urandom > "$bundle/Bolvar Hall.vst3"
(cd "$work/big" && zip -0 -qr "$work/big.zip" .)
"$exe" admin --data "$data" publish bolvar-hall windows 9.9.9 --archive "$work/big.zip"
rm -rf "$work/big" "$work/big.zip"

"$exe" serve --data "$data" --port 0 --no-demo > "$work/out" 2> "$work/err" &
server=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/out" && break; sleep 0.1; done
url="$(sed -n 's/^listening on //p' "$work/out")"
[ -n "$url" ] || { cat "$work/err"; exit 1; }

python3 - "$url" "$work/password" "$work/token" <<'PY'
import json, sys, urllib.request
url, password_file, token_file = sys.argv[1:]
body = json.dumps({"email": "bench@example.com", "password": open(password_file).read().rstrip("\n")}).encode()
req = urllib.request.Request(url + "/v1/auth/login", body, {"content-type": "application/json"})
token = json.load(urllib.request.urlopen(req))["token"]
with open(token_file, "w") as f:
    f.write(token + "\n")
PY
printf 'Authorization: Bearer %s\n' "$(cat "$work/token")" > "$work/header"

rss() { awk -v key="$1" '$1 == key":" { print $2 }' "/proc/$server/status"; }

echo "machine: $(nproc) cores; server threads: 96"
echo "GET /v1/plugins with a bearer token, ${seconds} s per run (wrk):"
for connections in 1 8 64; do
    threads=$(( connections < $(nproc) ? connections : $(nproc) ))
    result="$(KESTRUNE_TOKEN_FILE="$work/token" wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency \
              -s "$here/token.lua" "$url/v1/plugins")"
    rps="$(awk '/^Requests\/sec:/ { print $2 }' <<< "$result")"
    p50="$(awk '$1 == "50%" { print $2 }' <<< "$result")"
    p99="$(awk '$1 == "99%" { print $2 }' <<< "$result")"
    errors="$(grep -E 'Non-2xx|Socket errors' <<< "$result" || true)"
    printf '  %2d connections: %10s requests/s   p50 %8s   p99 %8s   %s\n' "$connections" "$rps" "$p50" "$p99" "${errors:-no errors}"
done

echo "download of a ${archive_mib} MiB archive (curl, body discarded):"
# Reset the peak so that it shows the downloads alone, not the password hash
# of the sign-in (argon2id takes 64 MiB for a moment).
echo 5 > "/proc/$server/clear_refs"
before="$(rss VmRSS)"
for run in 1 2 3; do
    curl -s -o /dev/null -H @"$work/header" -w '  run %{size_download} B at %{speed_download} B/s\n' "$url/v1/download/bolvar-hall/windows" \
        | awk -v run="$run" '{ printf "  run %d: %.0f MiB at %.0f MiB/s\n", run, $2 / 1048576, $5 / 1048576 }'
done
echo "  4 downloads at once:"
start=$(date +%s.%N)
pids=()
for _ in 1 2 3 4; do curl -s -o /dev/null -H @"$work/header" "$url/v1/download/bolvar-hall/windows" & pids+=($!); done
wait "${pids[@]}"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v mib="$archive_mib" 'BEGIN { printf "    %.0f MiB in %.2f s: %.0f MiB/s together\n", 4 * mib, e - s, 4 * mib / (e - s) }'
echo "server memory: resident ${before} kB before the downloads, $(rss VmRSS) kB after, peak during them $(rss VmHWM) kB"
