#!/bin/bash
# installer-test.sh setup|msi NEW OLDER [SERVER]
# Installs the Windows program under Wine the way a person (setup.exe /S) or an
# IT department (msiexec /qn) does, in a Wine prefix of its own in a temporary
# folder with a persistent wineserver: an older build first, then the upgrade
# over it, then the uninstall, checking the files, the Start menu and the
# registry each time. With SERVER (the native account server; needs the
# private network namespace CMake starts this in) the installed program's
# command line signs in and lists the account's plugins against it.
set -euo pipefail
kind="$1"; new="$2"; older="$3"; server="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"

# The account server takes the program's built-in address, 127.0.0.1:8787,
# in a network namespace of this test's own (root only; else no server part).
if [ -n "$server" ] && [ -z "${KESTRUNE_NAMESPACES:-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --net env KESTRUNE_NAMESPACES=1 "$0" "$@"
    fi
    echo "not root: the command line part needs a network namespace of its own, left out"
    server=
fi
[ -n "${KESTRUNE_NAMESPACES:-}" ] && ip link set lo up

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-installer.XXXXXX")"
session="$work/session"
cleanup() {
    [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
    "$here/wine-session.sh" stop "$session" || true
    rm -rf "$work"
}
trap cleanup EXIT
"$here/wine-session.sh" start "$session"
. "$session"
# No menu entries in the real home for the shortcuts Wine sees created.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Wine's output goes to files: its services would hold a pipe open.
w() { wine "$@" >"$work/out" 2>"$work/err" </dev/null; }
win_path() { realpath -m "$(wine winepath -u "$1" 2>/dev/null </dev/null | tr -d '\r')"; }

drive="$WINEPREFIX/drive_c"
program_files="$drive/Program Files/Kestrune Access"
start_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrune Access.lnk"
staging="$drive/ProgramData/Kestrune Audio/staging"
previous="$drive/ProgramData/Kestrune Audio/previous"
common_vst3="$drive/Program Files/Common Files/VST3"
user_dir="$(ls -d "$drive"/users/* | grep -v '/Public$' | head -n1)"
app_data="$user_dir/AppData/Roaming/Kestrune Audio"
local_data="$user_dir/AppData/Local/Kestrune Audio"
user_vst3="$user_dir/AppData/Local/Programs/Common/VST3"
# Wine 8's Windows Installer resolves ProgramMenuFolder to the installing
# user's Start menu even for a per-machine package (Windows takes the common
# one there): the MSI's shortcut is looked for where Wine puts it.
[ "$kind" = msi ] && start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kestrune Access.lnk"
arp_setup='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestruneAccess'

# The registry under HKLM\Software and the files Wine's prefix holds outside
# its own folders: what an install adds and an uninstall must take away again.
# Windows Installer keeps its own (then empty) keys under Classes\Installer
# and CurrentVersion\Installer:
# their headers are left out, any value under them is not.
snapshot() {
    wine reg export 'HKLM\Software' "$(wine winepath -w "$work/reg.txt" 2>/dev/null </dev/null | tr -d '\r')" /reg:64 /y \
        >/dev/null 2>&1 </dev/null
    iconv -f UTF-16LE -t UTF-8 "$work/reg.txt" | tr -d '\r' | grep -v '^"InstallDate"\|^\[.*\] [0-9]*$' \
        | grep -v '^\[HKEY_LOCAL_MACHINE\\Software\\\(Classes\|Microsoft\\Windows\\CurrentVersion\)\\Installer[]\\]' | grep -v '^$' > "$1.reg" || true
    (cd "$drive" && find . -path ./windows -prune -o -path './users/*/AppData/Local/Temp' -prune \
        -o -path './users/*/Temp' -prune -o -print | sort) > "$1.files"
}

# Values of the program's Add/Remove Programs entry: setup.exe writes its own
# key, Windows Installer one under the product code.
arp_keys() {   # every entry named Kestrune Access (Wine's reg has no /f)
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 \
        >"$work/query" 2>&1 </dev/null || true
    tr -d '\r' < "$work/query" | awk '/^HKEY/ { key = $0 }
        /^ +DisplayName +REG_SZ +Kestrune Access$/ { sub(/^HKEY_LOCAL_MACHINE/, "HKLM", key); print key }'
}
arp_key() {
    if [ "$kind" = setup ]; then echo "$arp_setup"; else arp_keys | head -n1; fi
}
arp_value() {   # a query that Wine fails now and then on a busy machine is asked again
    local try
    for try in 1 2 3 4 5; do
        if wine reg query "$(arp_key)" /v "$1" /reg:64 >"$work/query" 2>&1 </dev/null \
           && grep -q "^ *$1 *REG_" "$work/query"; then
            tr -d '\r' < "$work/query" | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
            return 0
        fi
        sleep 0.5
    done
    return 1
}
arp_entries() { arp_keys | wc -l; }

install_build() {   # install_build FILE [ARGS...]: exit code in $code
    local file; file="$(wine winepath -w "$1" 2>/dev/null </dev/null | tr -d '\r')"; shift
    code=0
    if [ "$kind" = setup ]; then w "$file" /S "$@" || code=$?
    else w msiexec /i "$file" /qn /l*v "$(wine winepath -w "$work/msi.log" 2>/dev/null </dev/null | tr -d '\r')" "$@" || code=$?
    fi
}

uninstall() {   # uninstall [ARGS...]: the entry's quiet-uninstall command
    code=0
    if [ "$kind" = setup ]; then
        local quiet; quiet="$(arp_value QuietUninstallString)"
        [ "$quiet" = "\"C:\\Program Files\\Kestrune Access\\uninstall.exe\" /S" ] || fail "QuietUninstallString is $quiet"
        w 'C:\Program Files\Kestrune Access\uninstall.exe' /S "$@" || code=$?
        # The uninstaller runs on from a copy of itself in the temporary folder.
        for _ in $(seq 1 300); do
            [ -e "$program_files/uninstall.exe" ] || break
            sleep 0.2
        done
        wine reg query "$arp_setup" /reg:64 >/dev/null 2>&1 </dev/null && sleep 1 || true
    else
        local product; product="$(arp_key | sed 's/.*\\//')"
        w msiexec /x "$product" /qn || code=$?
    fi
}

expect_installed() {   # expect_installed VERSION FOLDER
    local version="$1" folder="$2"
    [ -f "$folder/kestrune-access.exe" ] || fail "no program in $folder"
    [ -f "$folder/licences/licences.txt" ] || fail "no licence texts in $folder"
    if [ -n "${KESTRUNE_WEBVIEW2_LOADER:-}" ]; then
        cmp -s "$KESTRUNE_WEBVIEW2_LOADER" "$folder/WebView2Loader.dll" || fail "no WebView2Loader.dll in $folder"
        [ -f "$folder/licences/WebView2Loader.txt" ] || fail "no licence of WebView2Loader.dll in $folder"
    fi
    [ -f "$start_menu" ] || fail "no Start menu entry"
    [ "$(arp_entries)" = 1 ] || fail "$(arp_entries) Add/Remove Programs entries, not one"
    [ "$(arp_value DisplayName)" = "Kestrune Access" ] || fail "DisplayName"
    [ "$(arp_value DisplayVersion)" = "$version" ] || fail "DisplayVersion $(arp_value DisplayVersion), not $version"
    [ "$(arp_value Publisher)" = "Kestrune Audio" ] || fail "Publisher"
    local location; location="$(arp_value InstallLocation)"
    [ "$(win_path "$location")" = "$(realpath -m "$folder")" ] || fail "InstallLocation $location"
    arp_value UninstallString >/dev/null || fail "no UninstallString"
    if [ "$kind" = setup ]; then
        [ "$(arp_value DisplayIcon)" = "$(wine winepath -w "$folder" 2>/dev/null </dev/null | tr -d '\r')\\kestrune-access.exe,0" ] \
            || fail "DisplayIcon $(arp_value DisplayIcon)"
        local size; size="$(arp_value EstimatedSize)"
        [ $(( size )) -gt 1000 ] || fail "EstimatedSize $size"
        arp_value QuietUninstallString >/dev/null || fail "no QuietUninstallString"
    else
        arp_value EstimatedSize >/dev/null || fail "no EstimatedSize"
    fi
}

# What the person has: settings and a session, a plugin of each place, an
# earlier version kept for going back, a plugin maker's own file.
seed_person() {
    mkdir -p "$app_data" "$common_vst3/Kestrune Summit.vst3/Contents/x86_64-win" \
             "$user_vst3/Bolvar Hall.vst3/Contents/x86_64-win" "$previous/Kestrune Tilt.vst3"
    echo en > "$app_data/language"
    echo sealed > "$app_data/session"
    echo summit > "$common_vst3/Kestrune Summit.vst3/Contents/x86_64-win/Kestrune Summit.vst3"
    echo hall > "$user_vst3/Bolvar Hall.vst3/Contents/x86_64-win/Bolvar Hall.vst3"
    echo tilt > "$previous/Kestrune Tilt.vst3/moduleinfo.json"
    echo preset > "$app_data/Summit presets.xml"
}
expect_person_kept() {
    [ "$(cat "$app_data/language")" = en ] || fail "the settings are gone"
    [ "$(cat "$app_data/session")" = sealed ] || fail "the session is gone"
    expect_plugins_kept
}
expect_plugins_kept() {
    [ -f "$common_vst3/Kestrune Summit.vst3/Contents/x86_64-win/Kestrune Summit.vst3" ] || fail "a plugin is gone"
    [ -f "$user_vst3/Bolvar Hall.vst3/Contents/x86_64-win/Bolvar Hall.vst3" ] || fail "a plugin of the person is gone"
    [ -f "$previous/Kestrune Tilt.vst3/moduleinfo.json" ] || fail "an earlier version is gone"
    [ -f "$app_data/Summit presets.xml" ] || fail "a plugin's own file is gone"
}

snapshot "$work/before"
seed_person
snapshot "$work/seeded"

step "the older build, silently"
install_build "$older"
[ "$code" = 0 ] || fail "the older build's install ended with $code"
older_version="$(basename "$older" | sed 's/^KestruneAccess\(Setup\)\?-\(.*\)\.\(exe\|msi\)$/\2/')"
new_version="$(basename "$new" | sed 's/^KestruneAccess\(Setup\)\?-\(.*\)\.\(exe\|msi\)$/\2/')"
expect_installed "$older_version" "$program_files"

step "the upgrade in place"
# setup.exe removes the machine's staging folder; Windows Installer removes
# no folder it did not make, and wixl has no custom action that would.
[ "$kind" = setup ] && mkdir -p "$staging/half-done"
install_build "$new"
[ "$code" = 0 ] || fail "the upgrade ended with $code"
expect_installed "$new_version" "$program_files"
expect_person_kept

step "an older build does not replace a newer one"
install_build "$older"
if [ "$kind" = setup ]; then [ "$code" = 4 ] || fail "the older setup over the newer ended with $code, not 4"
else [ "$code" != 0 ] || fail "the older MSI over the newer succeeded"
fi
expect_installed "$new_version" "$program_files"

if [ -n "$server" ]; then
    step "the installed program's command line against the account server"
    data="$work/server"
    mkdir -p "$data"
    "$server" admin --data "$data" create-account ana@kestrune.test --password-stdin <<<'quiet river stone 42' >/dev/null
    "$server" admin --data "$data" purchase ana@kestrune.test kestrune-summit >/dev/null
    "$server" serve --data "$data" --listen 127.0.0.1 --port 8787 --no-demo >"$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do grep -q '^listening on' "$work/server.log" && break; sleep 0.1; done
    grep -q '^listening on' "$work/server.log" || fail "the account server did not start: $(cat "$work/server.log")"
    exe='C:\Program Files\Kestrune Access\kestrune-access.exe'
    printf 'quiet river stone 42\n' > "$work/password"
    code=0; wine "$exe" sign-in ana@kestrune.test <"$work/password" >"$work/out" 2>"$work/err" || code=$?
    [ "$code" = 0 ] || fail "sign-in ended with $code: $(cat "$work/out" "$work/err")"
    code=0; wine "$exe" list --json </dev/null >"$work/list.json" 2>"$work/err" || code=$?
    [ "$code" = 0 ] || fail "list ended with $code: $(cat "$work/err")"
    node -e '
        const rows = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8").replace(/^\uFEFF/, ""));
        const list = Array.isArray(rows) ? rows : rows.plugins;
        if (!list.some((row) => row.id === "kestrune-summit")) { console.error(JSON.stringify(rows)); process.exit(1); }
    ' "$work/list.json" || fail "list --json did not show the purchase"
    kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=
    echo sealed > "$app_data/session"   # the seeded session again, for the checks below
fi

if [ "$kind" = setup ]; then
    step "a running program: refused, then installed once it closed"
    wine 'C:\Program Files\Kestrune Access\kestrune-access.exe' >"$work/running.out" 2>&1 </dev/null &
    running=$!
    # Its single-instance window comes first, before the main window.
    sleep 3
    install_build "$new"
    [ "$code" = 3 ] || fail "the setup while the program runs ended with $code, not 3"
    # Asked to close, then ended: whether it closes at once is the window's
    # own test (here, without a route out, it may wait for a network call).
    w taskkill /im kestrune-access.exe || true
    for _ in $(seq 1 25); do kill -0 "$running" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$running" 2>/dev/null && { w taskkill /f /im kestrune-access.exe || true; }
    for _ in $(seq 1 50); do kill -0 "$running" 2>/dev/null || break; sleep 0.2; done
    ! kill -0 "$running" 2>/dev/null || fail "the program did not end"
    install_build "$new"
    [ "$code" = 0 ] || fail "the setup after the program closed ended with $code"
fi

step "the uninstall: program and entries gone, plugins and the person's data stay"
uninstall
[ "$code" = 0 ] || fail "the uninstall ended with $code"
[ ! -e "$program_files" ] || fail "the program folder stays: $(ls -R "$program_files")"
[ ! -e "$start_menu" ] || fail "the Start menu entry stays"
[ "$(arp_entries)" = 0 ] || fail "the Add/Remove Programs entry stays"
[ ! -e "$staging" ] || fail "the staging folder stays"
expect_person_kept
snapshot "$work/after"
diff -u "$work/seeded.reg" "$work/after.reg" || fail "the registry differs after the uninstall"
diff -u "$work/seeded.files" "$work/after.files" || fail "files differ after the uninstall"

if [ "$kind" = setup ]; then
    step "a folder of one's own (/D=), and the person's data removed when asked"
    install_build "$new" '/D=C:\Apps\KestruneAccess'
    [ "$code" = 0 ] || fail "the install into C:\\Apps ended with $code"
    expect_installed "$new_version" "$drive/Apps/KestruneAccess"
    mkdir -p "$app_data/webview/EBWebView" "$local_data/staging"
    echo cached > "$app_data/webview/EBWebView/Local State"
    w 'C:\Apps\KestruneAccess\uninstall.exe' /S /REMOVEUSERDATA || fail "the uninstall ended with $?"
    for _ in $(seq 1 300); do [ -e "$drive/Apps/KestruneAccess" ] || break; sleep 0.2; done
    [ ! -e "$drive/Apps/KestruneAccess" ] || fail "C:\\Apps\\KestruneAccess stays"
    for gone in language session webview; do [ ! -e "$app_data/$gone" ] || fail "$gone stays after /REMOVEUSERDATA"; done
    [ ! -e "$local_data" ] || fail "the local data folder stays after /REMOVEUSERDATA"
    expect_plugins_kept
fi
echo "PASS"
