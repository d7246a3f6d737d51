#!/usr/bin/env bash
# GET /v1/plugins straight to the instances, side by side in one run: nginx
# serving the same bytes from a file, SQLite with one instance, PostgreSQL with
# one and with two instances; then the sign-in mix (one request in ten a
# sign-in, argon2id) straight to each. Given an earlier build of the server as
# well, both builds are measured in the same rounds. The rounds are
# interleaved (each measures every row once, in turn) and print the machine's
# load; the summary gives the medians and the median of each round's ratio to
# that round's nginx. Runs in a private network namespace (as root) or on
# loopback ports that are free; PostgreSQL is a cluster made by initdb in a
# temporary folder.
# usage: bench/server/direct.sh [path/to/kestrune-account-server [path/to/an/earlier/build]]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exe="$(realpath "${1:-$here/../../build/server/kestrune-account-server}")"
earlier="${2:+$(realpath "$2")}"

if [ "$(id -u)" = 0 ] && [ -z "${KESTRUNE_BENCH_NETNS:-}" ] && unshare --net true 2>/dev/null; then
    exec env KESTRUNE_BENCH_NETNS=1 unshare --net sh -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$exe" ${earlier:+"$earlier"}
fi

seconds="${KESTRUNE_BENCH_SECONDS:-3}"
rounds="${KESTRUNE_BENCH_ROUNDS:-5}"
connections="${KESTRUNE_BENCH_CONNECTIONS:-64}"
half=$(( connections / 2 ))
work="$(mktemp -d)"
chmod 0755 "$work"
source "$here/common.sh"
trap bench_cleanup EXIT
ulimit -n "$(ulimit -Hn)"

start_postgres
make_secrets
prepare "$work/admin" --database "$database" --archives "$work/archives" --code-key "$work/code-key"
instance_pids=()

# Each build: SQLite with one instance (on a data folder of its own) and two
# instances on the one PostgreSQL database (the first alone is "PostgreSQL x1").
builds=(now)
[ -n "$earlier" ] && builds+=(earlier)
declare -A program sqlite pg_a pg_b
program[now]="$exe"
[ -n "$earlier" ] && program[earlier]="$earlier"
for build in "${builds[@]}"; do
    prepare "$work/sqlite-$build"
    start_instances "${program[$build]}" 1 --data "$work/sqlite-$build"
    sqlite[$build]="http://127.0.0.1:${ports[0]}"
    token "${sqlite[$build]}" "$work/token-sqlite-$build"
    start_instances "${program[$build]}" 2 --database "$database" --archives "$work/archives" --code-key "$work/code-key"
    pg_a[$build]="http://127.0.0.1:${ports[0]}"
    pg_b[$build]="http://127.0.0.1:${ports[1]}"
done
token "${pg_a[now]}" "$work/token-pg"

# nginx serves the SQLite instance's answer from a file.
nginx_port="$(free_port)"
mkdir -p "$work/nginx/www" "$work/nginx/tmp"
curl -sf -H "Authorization: Bearer $(cat "$work/token-sqlite-now")" -H 'Accept-Language: en' "${sqlite[now]}/v1/plugins" > "$work/nginx/www/plugins"
cat > "$work/nginx/nginx.conf" <<EOF
worker_processes auto; pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;
events { worker_connections 8192; }
http { access_log off; keepalive_requests 1000000;
  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp; fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$nginx_port; root $work/nginx/www; default_type application/json; }
}
EOF
chmod -R a+rX "$work/nginx"
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' 2> "$work/nginx/stderr" &
pids+=($!)
static="http://127.0.0.1:$nginx_port/plugins"
for _ in $(seq 100); do curl -sf -o /dev/null "$static" && break; sleep 0.05; done

# Every row answers the same bytes (the databases' archives were built apart,
# so between them only the signatures, of the same length, differ).
unsigned() { sed 's/,"signature":"[0-9a-f]*"//g'; }
for build in "${builds[@]}"; do
    curl -sf -H "Authorization: Bearer $(cat "$work/token-sqlite-$build")" -H 'Accept-Language: en' "${sqlite[$build]}/v1/plugins" \
        | unsigned | cmp -s - <(unsigned < "$work/nginx/www/plugins") || { echo "SQLite's answer ($build) differs" >&2; exit 1; }
    for url in "${pg_a[$build]}" "${pg_b[$build]}"; do
        curl -sf -H "Authorization: Bearer $(cat "$work/token-pg")" -H 'Accept-Language: en' "$url/v1/plugins" \
            | unsigned | cmp -s - <(unsigned < "$work/nginx/www/plugins") || { echo "PostgreSQL's answer ($build) differs" >&2; exit 1; }
    done
done

direct() {   # script, token file, URL, URL -> requests/s of two wrk at once, half the connections each
    KESTRUNE_TOKEN_FILE="$2" KESTRUNE_PASSWORD_FILE="$work/password" \
        wrk -t 2 -c "$half" -d "${seconds}s" -s "$here/$1" "$3" > "$work/wrk-1" &
    local first=$!
    KESTRUNE_TOKEN_FILE="$2" KESTRUNE_PASSWORD_FILE="$work/password" \
        wrk -t 2 -c "$half" -d "${seconds}s" -s "$here/$1" "$4" > "$work/wrk-2"
    wait "$first"
    if grep -q -E 'Non-2xx|Socket errors' "$work/wrk-1" "$work/wrk-2"; then
        echo "errors: $(grep -h -E 'Non-2xx|Socket errors' "$work/wrk-1" "$work/wrk-2" | tr '\n' ' ')" >&2
    fi
    awk '/^Requests\/sec:/ { sum += $2 } END { printf "%.0f\n", sum }' "$work/wrk-1" "$work/wrk-2"
}

# The rows: a name, a label, the client script and its two targets.
rows=(nginx) label=() script=() token_of=() first=() second=()
label[0]="nginx, the same bytes (file)"; script[0]=token.lua; token_of[0]="$work/token-sqlite-now"; first[0]="$static"; second[0]="$static"
add_row() {   # name label script token URL URL
    rows+=("$1"); local i=$(( ${#rows[@]} - 1 ))
    label[$i]="$2"; script[$i]="$3"; token_of[$i]="$4"; first[$i]="$5"; second[$i]="$6"
}
for kind in plugins mix; do
    lua="$( [ "$kind" = plugins ] && echo token.lua || echo signin-mix.lua)"
    for build in "${builds[@]}"; do
        suffix="$( [ -n "$earlier" ] && echo " ($build)" || true)"
        add_row "$kind-sqlite-$build" "SQLite x1$suffix" "$lua" "$work/token-sqlite-$build" "${sqlite[$build]}/v1/plugins" "${sqlite[$build]}/v1/plugins"
        add_row "$kind-pg1-$build" "PostgreSQL x1$suffix" "$lua" "$work/token-pg" "${pg_a[$build]}/v1/plugins" "${pg_a[$build]}/v1/plugins"
        add_row "$kind-pg2-$build" "PostgreSQL x2$suffix" "$lua" "$work/token-pg" "${pg_a[$build]}/v1/plugins" "${pg_b[$build]}/v1/plugins"
    done
done

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min); $(nginx -v 2>&1 | sed 's/^nginx version: //'), worker_processes auto; PostgreSQL $("$pgbin/postgres" --version | awk '{ print $3 }')"
echo "straight to the instances, GET /v1/plugins ($(stat -c %s "$work/nginx/www/plugins") B) and the sign-in mix; two wrk at once"
echo "  (2 threads, $half connections each; x2: one per instance), ${rounds} interleaved rounds of ${seconds} s:"
for i in "${!rows[@]}"; do : > "$work/r-${rows[$i]}"; done
for round in $(seq "$rounds"); do
    line="  round $round, load $(load_average):"
    for i in "${!rows[@]}"; do
        got="$(direct "${script[$i]}" "${token_of[$i]}" "${first[$i]}" "${second[$i]}")"
        echo "$got" >> "$work/r-${rows[$i]}"
        line+=" ${rows[$i]} $got"
    done
    echo "$line"
done

reference="$(median < "$work/r-nginx")"
echo "medians (requests/s); for the list also the ratio of the medians to nginx's and the median of each round's ratio:"
for i in "${!rows[@]}"; do
    name="${rows[$i]}"
    case "$name" in
        nginx) printf '  %-30s %9s/s\n' "${label[$i]}" "$reference" ;;
        plugins-*) printf '  %-30s %9s/s   %.2fx nginx   per round %s(median %.2f)\n' "${label[$i]}" "$(median < "$work/r-$name")" \
                       "$(awk -v a="$(median < "$work/r-$name")" -v b="$reference" 'BEGIN { print a / b }')" \
                       "$(paste -d' ' "$work/r-$name" "$work/r-nginx" | awk '{ printf "%.2f ", $1 / $2 }')" \
                       "$(paste -d' ' "$work/r-$name" "$work/r-nginx" | awk '{ print $1 / $2 }' | median)" ;;
        *) [ "$name" = mix-sqlite-now ] && echo "  sign-in mix (one request in ten a sign-in), per round:"
           printf '  %-30s %9s/s   rounds %s\n' "${label[$i]}" "$(median < "$work/r-$name")" "$(tr '\n' ' ' < "$work/r-$name")" ;;
    esac
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
