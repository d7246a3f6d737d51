#!/usr/bin/env bash
# Update-all of nine plugins of 100 MB by the Windows program under Wine beside
# the Linux program, on the same archives from the same account server. Needs
# root: it works in private mount and network namespaces (the server on the
# programs' built-in address, a fresh tmpfs over /usr/local/lib).
#   bench/install/windows.sh [BUILD_DIR] [WINDOWS_BUILD_DIR]   (default: build build-windows)
# Prints the median wall time of three rounds of each (and the Linux program's
# peak RSS; Wine's processes are not the shell's children, so time(1) cannot
# count theirs).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
windows_build="$(cd "${2:-$here/build-windows}" && pwd)"

if [ "${KESTRUNE_BENCH_PRIVATE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "run as root (private mount and network namespaces)" >&2; exit 1; }
  exec env KESTRUNE_BENCH_PRIVATE=1 unshare -m -n bash "$0" "$build" "$windows_build"
fi
mount --make-rprivate /
ip link set lo up

program="$build/kestrune-access"
server="$build/server/kestrune-account-server"
windows_program="$windows_build/kestrune-access.exe"
for f in "$program" "$server" "$windows_program"; do [ -f "$f" ] || { echo "missing $f: build first" >&2; exit 1; }; done
mb="${KESTRUNE_BENCH_ARCHIVE_MB:-100}"

work="$(mktemp -d /var/tmp/kestrune-windows-bench-XXXXXX)"
server_pid=
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d" DISPLAY=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -d "$WINEPREFIX" ] && { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
  umount -l /usr/local/lib 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/machine"
mount -t tmpfs -o mode=0755 tmpfs /usr/local/lib
mkdir -p /usr/local/lib/vst3 /usr/local/lib/kestrune-audio/staging

ids=(kestrune-summit kestrune-tilt kestrune-lane kestrune-press bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack)
names=("Kestrune Summit" "Kestrune Tilt" "Kestrune Lane" "Kestrune Press" "Bolvar Chant" "Bolvar Clamp" "Bolvar Hall" "Bolvar Echo" "Quillon Stack")
email=bench@kestrune.test
password="a bench that only measures 7"

# One archive per plugin, published for both platforms: the same bytes.
data="$work/server"
admin() { "$server" admin --data "$data" "$@" > /dev/null; }
admin create-account "$email" --password-stdin <<< "$password"
admin subscription "$email" active --next-charge $(( ($(date +%s) + 30 * 86400) * 1000 ))
tree="$work/tree"
for i in "${!ids[@]}"; do
  b="$tree/${ids[$i]}/${names[$i]}.vst3"
  mkdir -p "$b/Contents/Resources"
  printf '{ "Version": "2.0.0" }\n' > "$b/Contents/Resources/moduleinfo.json"
  # Half incompressible, half text-like, as the Linux benchmark's archives.
  head -c $(( mb * 512 * 1024 )) /dev/urandom > "$b/Contents/Resources/code.bin"
  { yes "resource line of plugin ${ids[$i]}" || true; } | head -c $(( mb * 512 * 1024 )) > "$b/Contents/Resources/data.bin"
  (cd "$tree/${ids[$i]}" && zip -q -r "$work/${ids[$i]}.zip" "${names[$i]}.vst3")
  admin publish "${ids[$i]}" linux 2.0.0 --archive "$work/${ids[$i]}.zip"
  admin publish "${ids[$i]}" windows 2.0.0 --archive "$work/${ids[$i]}.zip"
  rm -f "$work/${ids[$i]}.zip"
done
rm -rf "$tree"

"$server" serve --data "$data" --listen 127.0.0.1 --port 8787 --no-demo > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/server.out" 2>/dev/null && break; sleep 0.1; done

preinstall() {  # older bundles in place, so that every run is an update
  local folder=$1
  rm -rf "${folder:?}"/*
  for name in "${names[@]}"; do
    mkdir -p "$folder/$name.vst3/Contents/Resources"
    printf '{ "Version": "1.0.0" }\n' > "$folder/$name.vst3/Contents/Resources/moduleinfo.json"
  done
}

installed_version() { sed -n 's/.*"Version": *"\([^"]*\)".*/\1/p' "$1/$2.vst3/Contents/Resources/moduleinfo.json" | head -1; }
all_updated() {  # every bundle in the folder in the new version, whole
  local name
  for name in "${names[@]}"; do
    [ "$(installed_version "$1" "$name")" = 2.0.0 ] && [ -s "$1/$name.vst3/Contents/Resources/code.bin" ] || return 1
  done
}

# The Linux program, as root: the machine-wide place, the helper run directly.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
"$program" sign-in "$email" <<< "$password" > /dev/null 2> "$work/sign-in.err" || { cat "$work/sign-in.err" >&2; exit 1; }
linux_round() {
  preinstall /usr/local/lib/vst3
  /usr/bin/time -f "%e %M" -o "$work/time" "$program" update --all > /dev/null 2> "$work/update.err" \
    || { echo "the Linux program's update ended with $?: $(cat "$work/update.err")" >&2; exit 1; }
  all_updated /usr/local/lib/vst3 || { echo "the Linux update left a plugin out" >&2; exit 1; }
  cat "$work/time"
}

windows_round() {
  preinstall "$win_folder"
  local start end
  start=$(date +%s%N)
  timeout 900 wine "$windows_program" update --all > "$work/win-update.out" 2> "$work/win-update.err" < /dev/null \
    || { echo "the Windows program's update ended with $?: $(cat "$work/win-update.err")" >&2; exit 1; }
  end=$(date +%s%N)
  all_updated "$win_folder" || { echo "the Windows update left a plugin out" >&2; exit 1; }
  awk -v ns=$(( end - start )) 'BEGIN { printf "%.2f\n", ns / 1e9 }'
}

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
linux_runs=()
for round in 1 2 3; do linux_runs+=("$(linux_round)"); done
l_time=$(median $(printf '%s\n' "${linux_runs[@]}" | cut -d' ' -f1))
l_rss=$(printf '%s\n' "${linux_runs[@]}" | cut -d' ' -f2 | sort -n | tail -1)

echo "update-all 9 x $mb MB, Linux program: $l_time s (median of 3), peak RSS $(( l_rss / 1024 )) MiB" >&2
# The Windows program under Wine, one persistent wineserver; output in files.
mkdir -p "$WINEPREFIX"
wineserver -p > /dev/null 2>&1 < /dev/null
wine wineboot -i > "$work/wineboot.log" 2>&1 < /dev/null
# Wine's null graphics driver, so that the program's hidden message window lets
# a command end; the prefix starts again with it.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >> "$work/wineboot.log" 2>&1 < /dev/null
wineserver -k > /dev/null 2>&1 < /dev/null || true
wineserver -w > /dev/null 2>&1 < /dev/null || true
wineserver -p > /dev/null 2>&1 < /dev/null
wine wineboot >> "$work/wineboot.log" 2>&1 < /dev/null
win_folder="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
mkdir -p "$win_folder"
timeout 120 wine "$windows_program" sign-in "$email" <<< "$password" > "$work/win-sign-in.out" 2> "$work/win-sign-in.err" \
  || { echo "the Windows program's sign-in ended with $?: $(cat "$work/win-sign-in.err")" >&2; exit 1; }
windows_runs=()
for round in 1 2 3; do windows_runs+=("$(windows_round)") || exit 1; done
w_time=$(median "${windows_runs[@]}")
awk -v mb="$mb" -v lt="$l_time" -v lrss="$l_rss" -v wt="$w_time" 'BEGIN {
  printf "update-all 9 x %d MB: Linux program %6.2f s (peak RSS %5.1f MiB) | Windows program under Wine %6.2f s | Windows / Linux %.2f\n",
         mb, lt, lrss / 1024, wt, wt / lt }'
