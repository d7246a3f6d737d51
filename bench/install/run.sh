#!/usr/bin/env bash
# Install benchmark. Needs root: it works in a private mount namespace with a
# scratch folder bound over /usr/local/lib, so the machine's folders are never touched.
#   bench/install/run.sh [BUILD_DIR]          (default: build)
# Prints, for archives of 5 MB and 200 MB: update-all of 9 plugins by the program
# (install job + helper) and by two by-hand pipelines: one plugin at a time
# (curl, sha256sum, unzip, mv) and three at a time (curl, openssl dgst, unzip,
# mv), wall time and peak RSS of each, with the program's time over each; then
# the share of the publisher's signature check in the 200 MB update-all, and
# fileSha256 against openssl on 500 MB; then, when build-windows holds the
# Windows program (KESTRUNE_WINDOWS_BUILD names another tree), bench/install/
# windows.sh: the Windows program's update-all of 9 x 100 MB under Wine beside
# the Linux program's on the same archives.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"

if [ "${KESTRUNE_BENCH_PRIVATE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "run as root (private mount namespace)" >&2; exit 1; }
  exec env KESTRUNE_BENCH_PRIVATE=1 unshare -m bash "$0" "$build"
fi
mount --make-rprivate /

program="$build/kestrune-access"
runner="$build/tests/install/install-job-runner"
server="$build/bench/install/install-bench-server"
sha="$build/bench/install/install-bench-sha"
signature="$build/bench/install/install-bench-signature"
# Signed as the publisher signs, with the build tree's test key (the program of
# a build with the default KESTRUNE_PUBLISHER_KEYS trusts it).
key="$build/publisher-keys/test-a.key"
for f in "$program" "$runner" "$server" "$sha" "$signature"; do [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }; done

work="$(mktemp -d /var/tmp/kestrune-install-bench-XXXXXX)"
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; umount -l /usr/local/lib 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/machine"
mount --bind "$work/machine" /usr/local/lib
mkdir -p /usr/local/lib/vst3 /usr/local/lib/kestrune-audio/staging

ids=(kestrune-summit kestrune-tilt kestrune-lane kestrune-press bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack)
names=("Kestrune Summit" "Kestrune Tilt" "Kestrune Lane" "Kestrune Press" "Bolvar Chant" "Bolvar Clamp" "Bolvar Hall" "Bolvar Echo" "Quillon Stack")

make_archives() {  # size in MB
  local mb=$1 out="$work/served" tree="$work/tree"
  rm -rf "$out" "$tree"; mkdir -p "$out"
  for i in "${!ids[@]}"; do
    local b="$tree/${ids[$i]}/${names[$i]}.vst3"
    mkdir -p "$b/Contents/x86_64-linux" "$b/Contents/Resources"
    printf '{ "Version": "2.0.0" }\n' > "$b/Contents/Resources/moduleinfo.json"
    # Half incompressible, half text-like: a library compresses somewhat.
    head -c $(( mb * 512 * 1024 )) /dev/urandom > "$b/Contents/x86_64-linux/${names[$i]}.so"
    { yes "resource line of plugin ${ids[$i]}" || true; } | head -c $(( mb * 512 * 1024 )) > "$b/Contents/Resources/data.bin"
    (cd "$tree/${ids[$i]}" && zip -q -r "$out/${ids[$i]}.zip" "${names[$i]}.vst3")
    sha256sum "$out/${ids[$i]}.zip" | cut -d' ' -f1 > "$out/${ids[$i]}.sha256"
    "$signature" sign "$key" "${ids[$i]}" 2.0.0 "$out/${ids[$i]}.zip" > "$out/${ids[$i]}.sig"
  done
  rm -rf "$tree"
}

preinstall() {  # older bundles in place, so that every run is an update
  rm -rf /usr/local/lib/vst3/* /usr/local/lib/kestrune-audio/staging/*
  for i in "${!ids[@]}"; do
    mkdir -p "/usr/local/lib/vst3/${names[$i]}.vst3/Contents/Resources"
    printf '{ "Version": "1.0.0" }\n' > "/usr/local/lib/vst3/${names[$i]}.vst3/Contents/Resources/moduleinfo.json"
  done
}

ours() {
  local items=()
  for id in "${ids[@]}"; do items+=("$id=2.0.0"); done
  /usr/bin/time -f "%e %M" -o "$work/time" "$runner" "$work/user/kestrune-access" "http://127.0.0.1:$port" tok "$program" "${items[@]}" > "$work/answer"
  [ "$(cat "$work/answer")" = ok ] || { echo "install answered $(cat "$work/answer")" >&2; exit 1; }
  cat "$work/time"
}

pipeline() {
  local pairs=()
  for i in "${!ids[@]}"; do pairs+=("${ids[$i]}" "${names[$i]}"); done
  /usr/bin/time -f "%e %M" -o "$work/time" bash -c '
    set -e
    work=$1; port=$2; shift 2
    dl="$work/by-hand/downloads"; stage="$work/by-hand/stage"; trash="$work/by-hand/trash"
    mkdir -p "$dl" "$stage" "$trash"
    while [ $# -gt 0 ]; do
      id=$1; name=$2; shift 2
      digest=$(curl -sSf -D - -o "$dl/$id.zip" -H "Authorization: Bearer tok" "http://127.0.0.1:$port/v1/download/$id/linux" \
               | tr -d "\r" | sed -n "s/^x-sha256: *//Ip")
      echo "$digest  $dl/$id.zip" | sha256sum -c --quiet
      unzip -q "$dl/$id.zip" -d "$stage/$id"
      mv "/usr/local/lib/vst3/$name.vst3" "$trash/$name.vst3"
      mv "$stage/$id/$name.vst3" "/usr/local/lib/vst3/$name.vst3"
      rm -rf "$trash/$name.vst3" "$stage/$id" "$dl/$id.zip"
    done
    rm -rf "$work/by-hand"' _ "$work" "$port" "${pairs[@]}" >&2
  cat "$work/time"
}

# Three plugins at a time, each: curl to a file, openssl's digest, unzip, mv.
pipeline_parallel() {
  local pairs=()
  for i in "${!ids[@]}"; do pairs+=("${ids[$i]}" "${names[$i]}"); done
  /usr/bin/time -f "%e %M" -o "$work/time" bash -c '
    set -e
    work=$1; port=$2; shift 2
    export dl="$work/by-hand/downloads" stage="$work/by-hand/stage" trash="$work/by-hand/trash" port
    mkdir -p "$dl" "$stage" "$trash"
    printf "%s\n" "$@" | xargs -d "\n" -n 2 -P 3 bash -c '"'"'
      set -e; id=$1; name=$2
      digest=$(curl -sSf -D - -o "$dl/$id.zip" -H "Authorization: Bearer tok" "http://127.0.0.1:$port/v1/download/$id/linux" \
               | tr -d "\r" | sed -n "s/^x-sha256: *//Ip")
      [ "$(openssl dgst -sha256 -r "$dl/$id.zip" | cut -d" " -f1)" = "$digest" ]
      unzip -q "$dl/$id.zip" -d "$stage/$id"
      mv "/usr/local/lib/vst3/$name.vst3" "$trash/$name.vst3"
      mv "$stage/$id/$name.vst3" "/usr/local/lib/vst3/$name.vst3"
      rm -rf "$trash/$name.vst3" "$stage/$id" "$dl/$id.zip"'"'"' _
    rm -rf "$work/by-hand"' _ "$work" "$port" "${pairs[@]}" >&2
  cat "$work/time"
}

"$server" "$work/served" > "$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cut -d' ' -f2 "$work/port")

for mb in 5 200; do
  make_archives "$mb"
  ours_runs=(); pipe_runs=(); par_runs=()
  for round in 1 2 3; do
    preinstall
    pipe_runs+=("$(pipeline)")
    preinstall
    par_runs+=("$(pipeline_parallel)")
    preinstall
    ours_runs+=("$(ours)")
  done
  median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
  o_time=$(median $(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f1))
  p_time=$(median $(printf '%s\n' "${pipe_runs[@]}" | cut -d' ' -f1))
  q_time=$(median $(printf '%s\n' "${par_runs[@]}" | cut -d' ' -f1))
  o_rss=$(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f2 | sort -n | tail -1)
  p_rss=$(printf '%s\n' "${pipe_runs[@]}" | cut -d' ' -f2 | sort -n | tail -1)
  q_rss=$(printf '%s\n' "${par_runs[@]}" | cut -d' ' -f2 | sort -n | tail -1)
  awk -v mb="$mb" -v ot="$o_time" -v orss="$o_rss" -v pt="$p_time" -v prss="$p_rss" -v qt="$q_time" -v qrss="$q_rss" 'BEGIN {
    printf "update-all 9 x %3d MB: program %6.2f s (peak RSS %5.1f MiB) | by hand, one at a time %6.2f s (%5.1f MiB) | by hand, three at a time %6.2f s (%5.1f MiB) | program / one at a time %.2f | program / three at a time %.2f\n",
           mb, ot, orss / 1024, pt, prss / 1024, qt, qrss / 1024, ot / pt, ot / qt }'
  update_time=$o_time
done

# The signature check: one verification per archive in the job and one in the
# helper, over digests the download and the private copy compute anyway, so
# its cost is that of 18 verifications (the slowest path: every key tried).
check_us=$("$signature" time 2000 | cut -d' ' -f1)
awk -v us="$check_us" -v t="$update_time" 'BEGIN {
  total = 18 * us / 1e6
  printf "publisher signature check: %.1f us each, 2 x 9 = 18 in an update-all: %.2f ms = %.4f%% of the 9 x 200 MB update-all (%.2f s) %s\n",
         us, total * 1000, 100 * total / t, t, (100 * total / t < 2 ? "< 2%" : ">= 2%") }'

head -c $(( 500 * 1024 * 1024 )) /dev/urandom > "$work/500mb"
ours_sha=$("$sha" "$work/500mb" 3)
best=
for _ in 1 2 3; do
  start=$(date +%s%N)
  openssl dgst -sha256 "$work/500mb" > /dev/null
  ns=$(( $(date +%s%N) - start ))
  if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
done
ours_rate=$(echo "$ours_sha" | cut -d' ' -f2)
awk -v ours="$ours_rate" -v ns="$best" 'BEGIN {
  theirs = 500 / (ns / 1e9)
  printf "fileSha256 500 MiB: %.0f MiB/s | openssl dgst -sha256: %.0f MiB/s | ratio %.2f\n", ours, theirs, ours / theirs }'

# The Windows program's update-all under Wine beside the Linux program's, when
# the Windows tree has been built.
windows_build="${KESTRUNE_WINDOWS_BUILD:-$here/build-windows}"
if [ -f "$windows_build/kestrune-access.exe" ]; then
  env -u KESTRUNE_BENCH_PRIVATE bash "$here/bench/install/windows.sh" "$build" "$windows_build"
fi
