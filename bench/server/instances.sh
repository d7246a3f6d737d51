#!/usr/bin/env bash
# The account server as several instances behind nginx: GET /v1/plugins and a
# sign-in mix (one request in ten a sign-in) through nginx, for the SQLite
# database with one instance and for PostgreSQL with one, two and four
# instances, beside nginx serving the same answer from a file (direct.sh
# measures the instances without nginx in between). Runs in a private network
# namespace (as root) or on loopback ports that are free; PostgreSQL is a
# cluster made by initdb in a temporary folder.
# usage: bench/server/instances.sh [path/to/kestrune-account-server]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="$(realpath "${1:-$here/../../build/server/kestrune-account-server}")"

if [ "$(id -u)" = 0 ] && [ -z "${KESTRUNE_BENCH_NETNS:-}" ] && unshare --net true 2>/dev/null; then
    exec env KESTRUNE_BENCH_NETNS=1 unshare --net sh -c 'ip link set lo up && exec bash "$0" "$1"' "$0" "$exe"
fi

seconds="${KESTRUNE_BENCH_SECONDS:-3}"
connections="${KESTRUNE_BENCH_CONNECTIONS:-64}"
work="$(mktemp -d)"
chmod 0755 "$work"
source "$here/common.sh"
trap bench_cleanup EXIT

start_postgres
make_secrets
prepare "$work/sqlite"
prepare "$work/admin" --database "$database" --archives "$work/archives" --code-key "$work/code-key"
instance_pids=()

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


measure() {   # script path -> "requests/s p50 p99 non-2xx"
    local result
    result="$(KESTRUNE_TOKEN_FILE="$work/token" KESTRUNE_PASSWORD_FILE="$work/password" \
              wrk -t 4 -c "$connections" -d "${seconds}s" --latency -s "$1" "http://127.0.0.1:$nginx_port$2")"
    printf '%9s/s  p50 %8s  p99 %8s  %s' "$(awk '/^Requests\/sec:/ { print $2 }' <<< "$result")" \
        "$(awk '$1 == "50%" { print $2 }' <<< "$result")" "$(awk '$1 == "99%" { print $2 }' <<< "$result")" \
        "$(grep -E 'Non-2xx|Socket errors' <<< "$result" | tr -s ' ' | tr '\n' ' ' || true)"
}

row() {   # label
    token "http://127.0.0.1:$nginx_port" "$work/token"
    printf '  %-28s plugins %s\n' "$1" "$(measure "$here/token.lua" /v1/plugins)"
    printf '  %-28s mix     %s\n' "" "$(measure "$here/signin-mix.lua" /v1/plugins)"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg); $(nginx -v 2>&1 | sed 's/^nginx version: //'); PostgreSQL $("$pgbin/postgres" --version | awk '{ print $3 }')"
echo "through nginx (plain HTTP, keep-alive to the instances), wrk 4 threads, $connections connections, ${seconds} s each;"
echo "  plugins: GET /v1/plugins with a token; mix: one request in ten a sign-in (argon2id), the rest GET /v1/plugins"

start_instances "$exe" 1 --data "$work/sqlite"
start_nginx "${ports[@]}"
token "http://127.0.0.1:$nginx_port" "$work/token"
curl -s -H "Authorization: Bearer $(cat "$work/token")" "http://127.0.0.1:$nginx_port/v1/plugins" > "$work/nginx/www/v1/plugins"
chmod a+r "$work/nginx/www/v1/plugins"
printf '  %-28s plugins %s\n' "nginx, the same body (file)" "$(measure "$here/token.lua" /static/plugins)"
row "SQLite, 1 instance"
stop_nginx; stop_instances

for count in 1 2 4; do
    start_instances "$exe" "$count" --database "$database" --archives "$work/archives" --code-key "$work/code-key"
    start_nginx "${ports[@]}"
    row "PostgreSQL, $count instance$( [ "$count" = 1 ] || echo s)"
    stop_nginx; stop_instances
done

