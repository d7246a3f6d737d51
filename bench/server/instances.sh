#!/usr/bin/env bash
# The account server as several instances behind nginx: GET /v1/plugins and a
# sign-in mix (one request in ten a sign-in) through nginx, for the SQLite
# database with one instance and for PostgreSQL with one, two and four
# instances, beside nginx serving the same answer from a file; then GET
# /v1/plugins straight to SQLite with one instance and to PostgreSQL with two,
# beside nginx serving that answer from a file, in interleaved rounds. Runs in a
# private network namespace (as root) or on loopback ports that are free;
# PostgreSQL is a cluster made by initdb in a temporary folder.
# usage: bench/server/instances.sh [path/to/kestrune-account-server]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="$(realpath "${1:-$here/../../build/server/kestrune-account-server}")"

if [ "$(id -u)" = 0 ] && [ -z "${KESTRUNE_BENCH_NETNS:-}" ] && unshare --net true 2>/dev/null; then
    exec env KESTRUNE_BENCH_NETNS=1 unshare --net sh -c 'ip link set lo up && exec bash "$0" "$1"' "$0" "$exe"
fi

seconds="${KESTRUNE_BENCH_SECONDS:-3}"
rounds="${KESTRUNE_BENCH_ROUNDS:-5}"
connections="${KESTRUNE_BENCH_CONNECTIONS:-64}"
pgbin=/usr/lib/postgresql/15/bin
work="$(mktemp -d)"
chmod 0755 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    [ -f "$work/pg/postmaster.pid" ] && as_owner "$pgbin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
as_owner() { if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# PostgreSQL on a socket in the temporary folder only.
mkdir -p "$work/socket" "$work/pg"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$work/socket" "$work/pg"
as_owner "$pgbin/initdb" -D "$work/pg" -U kestrune --auth=trust -E UTF8 --no-sync >/dev/null
as_owner "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg/log" -w -o "-c listen_addresses='' -k $work/socket -c max_connections=400" start >/dev/null
database="postgresql://kestrune@/postgres?host=$work/socket"

umask 077
head -c 18 /dev/urandom | base64 > "$work/password"
head -c 32 /dev/urandom > "$work/code-key"
"$exe" admin make-key "$work/publisher.key" > /dev/null   # the builds are signed, as a vendor's are
prepare() {   # data folder, database options...
    "$exe" admin --data "$1" "${@:2}" create-account bench@example.com --password-stdin < "$work/password"
    "$exe" admin --data "$1" "${@:2}" subscription bench@example.com active --next-charge 4102444800000
    for id in kestrune-summit kestrune-tilt kestrune-lane kestrune-press bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack; do
        "$exe" admin --data "$1" "${@:2}" publish "$id" linux 1.0.0 --signing-key "$work/publisher.key"
    done
}
prepare "$work/sqlite"
prepare "$work/admin" --database "$database" --archives "$work/archives" --code-key "$work/code-key"

start_instances() {   # count, options... -> the ports in $ports
    ports=()
    local i port
    for i in $(seq "$1"); do
        port="$(free_port)"
        "$exe" serve --port "$port" --no-demo "${@:2}" $( [ "$2" = "--data" ] || echo --data "$work/instance-$i") \
            > "$work/out-$port" 2> "$work/err-$port" &
        pids+=($!)
        instance_pids+=($!)
        for _ in $(seq 200); do grep -q '^listening on ' "$work/out-$port" && break; sleep 0.05; done
        grep -q '^listening on ' "$work/out-$port" || { cat "$work/err-$port"; exit 1; }
        ports+=("$port")
    done
}

stop_instances() {
    for p in "${instance_pids[@]}"; do kill -TERM "$p"; wait "$p" 2>/dev/null || true; done
    instance_pids=()
}

nginx_port="$(free_port)"
start_nginx() {   # upstream ports...
    mkdir -p "$work/nginx/www/v1" "$work/nginx/tmp"
    {
        echo "worker_processes auto; pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;"
        echo "events { worker_connections 8192; }"
        echo "http { access_log off; keepalive_requests 1000000;"
        echo "  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp; fastcgi_temp_path $work/nginx/tmp;"
        echo "  uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;"
        echo "  upstream accounts { least_conn; keepalive 256;"
        for p in "$@"; do echo "    server 127.0.0.1:$p;"; done
        echo "  }"
        echo "  server { listen 127.0.0.1:$nginx_port; root $work/nginx/www; default_type application/json;"
        echo "    location = /static/plugins { alias $work/nginx/www/v1/plugins; }"
        echo "    location /v1/ { proxy_pass http://accounts; proxy_http_version 1.1; proxy_set_header Connection \"\";"
        echo "      proxy_set_header X-Real-IP \$remote_addr; }"
        echo "  }"
        echo "}"
    } > "$work/nginx/nginx.conf"
    chmod -R a+rX "$work/nginx"
    nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' 2> "$work/nginx/stderr" &
    nginx=$!
    pids+=($nginx)
    for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/v1/showcase" && break; sleep 0.05; done
}

stop_nginx() { kill -TERM "$nginx"; wait "$nginx" 2>/dev/null || true; }

token() {   # [base URL [token file]]
    python3 - "${1:-http://127.0.0.1:$nginx_port}" "$work/password" "${2:-$work/token}" <<'PY'
import json, sys, urllib.request
url, password_file, token_file = sys.argv[1:]
body = json.dumps({"email": "bench@example.com", "password": open(password_file).read().rstrip("\n")}).encode()
req = urllib.request.Request(url + "/v1/auth/login", body, {"content-type": "application/json"})
with open(token_file, "w") as f:
    f.write(json.load(urllib.request.urlopen(req))["token"] + "\n")
PY
}

measure() {   # script path -> "requests/s p50 p99 non-2xx"
    local result
    result="$(KESTRUNE_TOKEN_FILE="$work/token" KESTRUNE_PASSWORD_FILE="$work/password" \
              wrk -t 4 -c "$connections" -d "${seconds}s" --latency -s "$1" "http://127.0.0.1:$nginx_port$2")"
    printf '%9s/s  p50 %8s  p99 %8s  %s' "$(awk '/^Requests\/sec:/ { print $2 }' <<< "$result")" \
        "$(awk '$1 == "50%" { print $2 }' <<< "$result")" "$(awk '$1 == "99%" { print $2 }' <<< "$result")" \
        "$(grep -E 'Non-2xx|Socket errors' <<< "$result" | tr -s ' ' | tr '\n' ' ' || true)"
}

row() {   # label
    token
    printf '  %-28s plugins %s\n' "$1" "$(measure "$here/token.lua" /v1/plugins)"
    printf '  %-28s mix     %s\n' "" "$(measure "$here/signin-mix.lua" /v1/plugins)"
}

instance_pids=()
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg); $(nginx -v 2>&1 | sed 's/^nginx version: //'); PostgreSQL $("$pgbin/postgres" --version | awk '{ print $3 }')"
echo "through nginx (plain HTTP, keep-alive to the instances), wrk 4 threads, $connections connections, ${seconds} s each;"
echo "  plugins: GET /v1/plugins with a token; mix: one request in ten a sign-in (argon2id), the rest GET /v1/plugins"

start_instances 1 --data "$work/sqlite"
start_nginx "${ports[@]}"
token
curl -s -H "Authorization: Bearer $(cat "$work/token")" "http://127.0.0.1:$nginx_port/v1/plugins" > "$work/nginx/www/v1/plugins"
chmod a+r "$work/nginx/www/v1/plugins"
printf '  %-28s plugins %s\n' "nginx, the same body (file)" "$(measure "$here/token.lua" /static/plugins)"
row "SQLite, 1 instance"
stop_nginx; stop_instances

for count in 1 2 4; do
    start_instances "$count" --database "$database" --archives "$work/archives" --code-key "$work/code-key"
    start_nginx "${ports[@]}"
    row "PostgreSQL, $count instance$( [ "$count" = 1 ] || echo s)"
    stop_nginx; stop_instances
done

# Straight to the instances: two wrk at once, each with half the connections
# (for PostgreSQL x2 one for each instance), so that every row has the same client.
half=$(( connections / 2 ))
direct() {   # token file, URL, URL -> requests/s of both together
    KESTRUNE_TOKEN_FILE="$1" wrk -t 2 -c "$half" -d "${seconds}s" -s "$here/token.lua" "$2" > "$work/wrk-1" &
    local first=$!
    KESTRUNE_TOKEN_FILE="$1" wrk -t 2 -c "$half" -d "${seconds}s" -s "$here/token.lua" "$3" > "$work/wrk-2"
    wait "$first"
    if grep -q -E 'Non-2xx|Socket errors' "$work/wrk-1" "$work/wrk-2"; then echo "errors: $(cat "$work/wrk-1" "$work/wrk-2")" >&2; fi
    awk '/^Requests\/sec:/ { sum += $2 } END { printf "%.0f\n", sum }' "$work/wrk-1" "$work/wrk-2"
}
median() { sort -g | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }

start_instances 1 --data "$work/sqlite"
sqlite="http://127.0.0.1:${ports[0]}"
start_instances 2 --database "$database" --archives "$work/archives" --code-key "$work/code-key"
pg=("http://127.0.0.1:${ports[0]}" "http://127.0.0.1:${ports[1]}")
start_nginx "${ports[@]}"
token "$sqlite" "$work/token-sqlite"
token "${pg[0]}" "$work/token-pg"
curl -s -H "Authorization: Bearer $(cat "$work/token-sqlite")" "$sqlite/v1/plugins" > "$work/nginx/www/v1/plugins"
chmod a+r "$work/nginx/www/v1/plugins"
# The two databases' archives were built apart, so only their signatures (of
# the same length) differ.
unsigned() { sed 's/,"signature":"[0-9a-f]*"//g'; }
for url in "${pg[@]}"; do
    curl -s -H "Authorization: Bearer $(cat "$work/token-pg")" "$url/v1/plugins" | unsigned \
        | cmp -s - <(unsigned < "$work/nginx/www/v1/plugins") \
        || { echo "PostgreSQL's answer differs from SQLite's" >&2; exit 1; }
done
static="http://127.0.0.1:$nginx_port/static/plugins"

echo "straight to the instances, GET /v1/plugins ($(stat -c %s "$work/nginx/www/v1/plugins") B) beside nginx serving the same bytes from a file;"
echo "  two wrk at once (2 threads, $half connections each; PostgreSQL x2: one per instance), ${rounds} interleaved rounds of ${seconds} s, medians:"
: > "$work/r-nginx"; : > "$work/r-sqlite"; : > "$work/r-pg"
for _ in $(seq "$rounds"); do
    direct "$work/token-sqlite" "$static" "$static" >> "$work/r-nginx"
    direct "$work/token-sqlite" "$sqlite/v1/plugins" "$sqlite/v1/plugins" >> "$work/r-sqlite"
    direct "$work/token-pg" "${pg[0]}/v1/plugins" "${pg[1]}/v1/plugins" >> "$work/r-pg"
done
reference="$(median < "$work/r-nginx")"
printf '  %-28s %9s/s   rounds %s\n' "nginx, the same bytes (file)" "$reference" "$(tr '\n' ' ' < "$work/r-nginx")"
for kind in sqlite pg; do
    label="$( [ "$kind" = sqlite ] && echo "SQLite, 1 instance" || echo "PostgreSQL, 2 instances")"
    printf '  %-28s %9s/s   %.2fx nginx   rounds %s; ratio of each round %s\n' "$label" "$(median < "$work/r-$kind")" \
        "$(awk -v a="$(median < "$work/r-$kind")" -v b="$reference" 'BEGIN { print a / b }')" "$(tr '\n' ' ' < "$work/r-$kind")" \
        "$(paste -d' ' "$work/r-$kind" "$work/r-nginx" | awk '{ printf "%.2f ", $1 / $2 }')"
done
stop_nginx; stop_instances
