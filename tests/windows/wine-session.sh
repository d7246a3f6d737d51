#!/bin/sh
# wine-session.sh start|stop SESSION: one Wine prefix per test run, in a
# temporary folder, with a persistent wineserver (a test's wine then starts in
# a few hundredths of a second). Wine's own output goes to a file beside the
# prefix: the services the first wine starts inherit its output and would hold
# a pipe open for ever.
set -eu
action="$1"; session="$2"
case "$action" in
start)
    [ -f "$session" ] && "$0" stop "$session"
    dir="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-wine.XXXXXX")"
    WINEPREFIX="$dir/prefix"; export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir "$WINEPREFIX"
    wineserver -p >"$dir/wineserver.log" 2>&1 </dev/null
    wine wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null
    # Wine's null graphics driver: windows (JUCE's hidden message window among
    # them) exist without a display; nothing is drawn. The prefix starts again
    # with it, so its desktop process has the driver from the first window on.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$dir/wineboot.log" 2>&1 </dev/null
    wineserver -k >/dev/null 2>&1 </dev/null || true
    wineserver -w >/dev/null 2>&1 </dev/null || true
    wineserver -p >>"$dir/wineserver.log" 2>&1 </dev/null
    wine wineboot >>"$dir/wineboot.log" 2>&1 </dev/null
    printf 'WINEPREFIX=%s\n' "$WINEPREFIX" > "$session"
    ;;
stop)
    [ -f "$session" ] || exit 0
    . "$session"; export WINEPREFIX
    wineserver -k >/dev/null 2>&1 </dev/null || true
    wineserver -w >/dev/null 2>&1 </dev/null || true
    rm -f "$session"
    case "$WINEPREFIX" in "${TMPDIR:-/tmp}"/kestrune-wine.*/prefix) rm -rf "$(dirname "$WINEPREFIX")" ;; esac
    ;;
*) echo "usage: wine-session.sh start|stop SESSION" >&2; exit 2 ;;
esac
