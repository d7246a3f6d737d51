#!/usr/bin/env bash
# Account server figures: requests per second of GET /v1/plugins with a token
# at 1, 8 and 64 connections (wrk), beside nginx serving a file of the same
# size; a normal client's latency while 10,000 idle kept-alive connections and
# 1,000 slow ones (a head sent one byte a second) are open, with the server's
# memory; download throughput with the memory before and after. Everything
# runs on 127.0.0.1 in a temporary folder.
# usage: bench/server/run.sh [path/to/kestrune-account-server]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="${1:-$here/../../build/server/kestrune-account-server}"
seconds="${KESTRUNE_BENCH_SECONDS:-3}"
rounds="${KESTRUNE_BENCH_ROUNDS:-5}"
archive_mib="${KESTRUNE_BENCH_ARCHIVE_MIB:-256}"
idle="${KESTRUNE_BENCH_IDLE:-10000}"
slow="${KESTRUNE_BENCH_SLOW:-1000}"

work="$(mktemp -d)"
server="" nginx="" crowd=""
stop() { [ -n "$1" ] && kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null; true; }
cleanup() { stop "$crowd"; stop "$nginx"; stop "$server"; rm -rf "$work"; }
trap cleanup EXIT
data="$work/data"
umask 077

# A throwaway account with a random password, read from files only.
head -c 18 /dev/urandom | base64 > "$work/password"
"$exe" admin make-key "$work/publisher.key" > /dev/null   # the builds are signed, as a vendor's are
"$exe" admin --data "$data" create-account bench@example.com --password-stdin < "$work/password"
"$exe" admin --data "$data" subscription bench@example.com active --next-charge 4102444800000
for id in kestrune-summit kestrune-tilt kestrune-lane kestrune-press bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack; do
    "$exe" admin --data "$data" publish "$id" linux 1.0.0 --signing-key "$work/publisher.key"
done

# A large stored archive, so that the transfer and not the set-up is measured.
bundle="$work/big/Bolvar Hall.vst3/Contents/x86_64-win"
mkdir -p "$bundle"
head -c "$((archive_mib * 1024 * 1024))" /dev/urandom > "$bundle/Bolvar Hall.vst3"
(cd "$work/big" && zip -0 -qr "$work/big.zip" .)
"$exe" admin --data "$data" publish bolvar-hall windows 9.9.9 --archive "$work/big.zip" --signing-key "$work/publisher.key"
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
ulimit -n "$(ulimit -Hn)"

# nginx on another loopback port, serving the same answer as a file.
mkdir -p "$work/nginx/www/v1" "$work/nginx/tmp"
curl -s -H @"$work/header" "$url/v1/plugins" > "$work/nginx/www/v1/plugins"
chmod a+rx "$work"
chmod -R a+rX "$work/nginx"
nginx_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat > "$work/nginx/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx/tmp;
    proxy_temp_path $work/nginx/tmp;
    fastcgi_temp_path $work/nginx/tmp;
    uwsgi_temp_path $work/nginx/tmp;
    scgi_temp_path $work/nginx/tmp;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/nginx/www;
        default_type application/json;
    }
}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' 2> "$work/nginx/stderr" &
nginx=$!
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/v1/plugins" && break; sleep 0.1; done

measure() {   # url connections -> "requests/s p50 p99 errors"
    local threads=$(( $2 < 4 ? $2 : 4 )) result errors
    result="$(KESTRUNE_TOKEN_FILE="$work/token" wrk -t "$threads" -c "$2" -d "${seconds}s" --latency -s "$here/token.lua" "$1")"
    errors="$(grep -E 'Non-2xx|Socket errors' <<< "$result" | tr -s ' ' | tr '\n' ' ' || true)"
    printf '%s %s %s %s' "$(awk '/^Requests\/sec:/ { print $2 }' <<< "$result")" \
        "$(awk '$1 == "50%" { print $2 }' <<< "$result")" "$(awk '$1 == "99%" { print $2 }' <<< "$result")" "${errors:-no errors}"
}

median() { sort -g | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg); $(nginx -v 2>&1 | sed 's/^nginx version: //') with worker_processes auto"
echo "GET /v1/plugins with a bearer token ($(stat -c %s "$work/nginx/www/v1/plugins") B answer) beside nginx serving that file;"
echo "  wrk (at most 4 threads), ${rounds} alternating rounds of ${seconds} s each, medians (p50/p99 of the median round):"
for connections in 1 8 64; do
    : > "$work/ours"; : > "$work/theirs"
    for _ in $(seq "$rounds"); do
        measure "$url/v1/plugins" "$connections" >> "$work/ours"; echo >> "$work/ours"
        measure "http://127.0.0.1:$nginx_port/v1/plugins" "$connections" >> "$work/theirs"; echo >> "$work/theirs"
    done
    ours="$(cut -d' ' -f1 "$work/ours" | median)"
    theirs="$(cut -d' ' -f1 "$work/theirs" | median)"
    read -r _ ours50 ours99 ourserr <<< "$(grep "^$ours " "$work/ours" | head -1)"
    read -r _ theirs50 theirs99 _ <<< "$(grep "^$theirs " "$work/theirs" | head -1)"
    printf '  %2d connections: server %9s/s (p50 %7s, p99 %7s)   nginx %9s/s (p50 %7s, p99 %7s)   %.2fx nginx   %s\n' \
        "$connections" "$ours" "$ours50" "$ours99" "$theirs" "$theirs50" "$theirs99" \
        "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')" "$ourserr"
    printf '      rounds: server %s; nginx %s; ratio of each round (run back to back) %s, median %.2fx\n' \
        "$(cut -d' ' -f1 "$work/ours" | tr '\n' ' ')" "$(cut -d' ' -f1 "$work/theirs" | tr '\n' ' ')" \
        "$(paste -d' ' <(cut -d' ' -f1 "$work/ours") <(cut -d' ' -f1 "$work/theirs") | awk '{ printf "%.2f ", $1 / $2 }')" \
        "$(paste -d' ' <(cut -d' ' -f1 "$work/ours") <(cut -d' ' -f1 "$work/theirs") | awk '{ print $1 / $2 }' | median)"
done
stop "$nginx"; nginx=""

echo "a normal client while ${idle} idle kept-alive and ${slow} slow connections are open:"
port="${url##*:}"
echo 5 > "/proc/$server/clear_refs"
python3 "$here/crowd.py" hold "$port" "$idle" "$slow" 15 > "$work/crowd" 2>&1 &
crowd=$!
for _ in $(seq 900); do grep -q '^ready\|^only' "$work/crowd" && break; sleep 0.1; done
sed -n '/^ready\|^only/p' "$work/crowd" | sed 's/^/  crowd /'
python3 "$here/crowd.py" probe "$port" "$work/token" 400 20 | sed 's/^/  /'
echo "  server memory with the crowd: resident $(rss VmRSS) kB, peak $(rss VmHWM) kB; $(ls "/proc/$server/task" | wc -l) threads"
wait "$crowd" || true
crowd=""
grep '^held' "$work/crowd" | sed 's/^/  /'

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
bash "$here/instances.sh" "$exe"
bash "$here/direct.sh" "$exe"
