#!/bin/sh
# wine-session.sh start|stop SESSION [x11]: one Wine prefix per test run, in a
# temporary folder, with a persistent wineserver (a test's wine then starts in
# a few hundredths of a second). Wine's own output goes to a file beside the
# prefix: the services the first wine starts inherit its output and would hold
# a pipe open for ever. With x11, the prefix keeps Wine's X11 driver, for the
# window tests on the display in $DISPLAY; else it draws nothing (null driver).
set -eu
action="$1"; session="$2"; graphics="${3:-null}"
case "$action" in
start)
    [ -f "$session" ] && "$0" stop "$session"
    dir="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-wine.XXXXXX")"
    WINEPREFIX="$dir/prefix"; export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir "$WINEPREFIX"
    wineserver -p >"$dir/wineserver.log" 2>&1 </dev/null
    wine wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null
    if [ "$graphics" != x11 ]; then
        # Wine's null graphics driver: windows (JUCE's hidden message window among
        # them) exist without a display; nothing is drawn. The prefix starts again
        # with it, so its desktop process has the driver from the first window on.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$dir/wineboot.log" 2>&1 </dev/null
        wineserver -k >/dev/null 2>&1 </dev/null || true
        wineserver -w >/dev/null 2>&1 </dev/null || true
        wineserver -p >>"$dir/wineserver.log" 2>&1 </dev/null
        wine wineboot >>"$dir/wineboot.log" 2>&1 </dev/null
    fi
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
*) echo "usage: wine-session.sh start|stop SESSION [x11]" >&2; exit 2 ;;
esac
