# What the benchmarks of several instances share, sourced by them: a
# PostgreSQL cluster made by initdb in the work folder (on a socket there
# only), the benchmark account and its builds, instances on free loopback
# ports, and a token from a sign-in. The caller sets `work` (a temporary
# folder, 0755) and `exe`, keeps the processes it starts in `pids`, and calls
# bench_cleanup on exit.

pgbin=/usr/lib/postgresql/15/bin
pids=()

as_owner() { if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

bench_cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    [ -f "$work/pg/postmaster.pid" ] && as_owner "$pgbin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}

start_postgres() {   # -> $database
    mkdir -p "$work/socket" "$work/pg"
    [ "$(id -u)" = 0 ] && chown 65534:65534 "$work/socket" "$work/pg"
    as_owner "$pgbin/initdb" -D "$work/pg" -U kestrune --auth=trust -E UTF8 --no-sync >/dev/null
    as_owner "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg/log" -w -o "-c listen_addresses='' -k $work/socket -c max_connections=400" start >/dev/null
    database="postgresql://kestrune@/postgres?host=$work/socket"
}

make_secrets() {   # the account's password, the code key and a publisher key made for the run
    umask 077
    head -c 18 /dev/urandom | base64 > "$work/password"
    head -c 32 /dev/urandom > "$work/code-key"
    "$exe" admin make-key "$work/publisher.key" > /dev/null   # the builds are signed, as a vendor's are
}

prepare() {   # data folder, database options...: the account, subscribed, and the nine Linux builds
    "$exe" admin --data "$1" "${@:2}" create-account bench@example.com --password-stdin < "$work/password"
    "$exe" admin --data "$1" "${@:2}" subscription bench@example.com active --next-charge 4102444800000
    for id in kestrune-summit kestrune-tilt kestrune-lane kestrune-press bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack; do
        "$exe" admin --data "$1" "${@:2}" publish "$id" linux 1.0.0 --signing-key "$work/publisher.key"
    done
}

start_instances() {   # program, count, options... -> the ports in $ports, the processes in $instance_pids
    ports=()
    local program="$1" count="$2" i port
    shift 2
    for i in $(seq "$count"); do
        port="$(free_port)"
        "$program" serve --port "$port" --no-demo "$@" $( [ "$1" = "--data" ] || echo --data "$work/instance-$port") \
            > "$work/out-$port" 2> "$work/err-$port" &
        pids+=($!)
        instance_pids+=($!)
        for _ in $(seq 200); do grep -qs '^listening on ' "$work/out-$port" && break; sleep 0.05; done
        grep -q '^listening on ' "$work/out-$port" || { cat "$work/err-$port"; exit 1; }
        ports+=("$port")
    done
}

stop_instances() {
    for p in "${instance_pids[@]}"; do kill -TERM "$p"; wait "$p" 2>/dev/null || true; done
    instance_pids=()
}

token() {   # base URL, token file
    python3 - "$1" "$work/password" "$2" <<'PY'
import json, sys, urllib.request
url, password_file, token_file = sys.argv[1:]
body = json.dumps({"email": "bench@example.com", "password": open(password_file).read().rstrip("\n")}).encode()
req = urllib.request.Request(url + "/v1/auth/login", body, {"content-type": "application/json"})
with open(token_file, "w") as f:
    f.write(json.load(urllib.request.urlopen(req))["token"] + "\n")
PY
}

median() { sort -g | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }
load_average() { cut -d' ' -f1 /proc/loadavg; }
