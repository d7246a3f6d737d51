#!/bin/sh
# The emulator through which ctest runs Windows programs: wine-run.sh SESSION PROGRAM ARGS...
# SESSION is the file tests/windows/wine-session.sh start wrote: it names the
# run's temporary Wine prefix, whose wineserver is already up (persistent), so
# this wine neither starts services nor holds ctest's pipes open.
session="$1"; shift
if [ ! -f "$session" ]; then
    echo "wine-run: no Wine session at $session (tests/windows/wine-session.sh start)" >&2
    exit 125
fi
. "$session"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
