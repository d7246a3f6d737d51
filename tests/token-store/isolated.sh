#!/bin/sh
# Runs a command as a person with a home of their own and a chosen desktop:
#   keyring   a session bus with an unlocked gnome-keyring Secret Service
#   locked    the same keyring, locked, with a display on which it asks for its password
#   emptybus  a session bus on which no Secret Service runs (one could be started on demand)
#   nobus     no session bus at all
# HOME, XDG_RUNTIME_DIR and TMPDIR point into one temporary folder, removed afterwards.
set -eu

mode=$1
shift

root=$(mktemp -d "${TMPDIR:-/tmp}/token-store.XXXXXX")
trap 'rm -rf "$root"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$root/home" "$root/run" "$root/tmp"
chmod 700 "$root/run"

export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp" KESTRUNE_TOKEN_TEST_MODE="$mode"
unset XDG_DATA_HOME XDG_CONFIG_HOME DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

case "$mode" in
    keyring|locked)
        if [ "$mode" = locked ]; then
            # The keyring's unlock prompt (gcr-prompter, started on demand)
            # needs a display; Xvfb picks a free one and names it on fd 3.
            Xvfb -displayfd 3 -nolisten tcp 3>"$root/display" >/dev/null 2>&1 &
            xvfb=$!
            trap 'kill $xvfb 2>/dev/null; rm -rf "$root"' EXIT
            tries=0
            until [ -s "$root/display" ]; do
                tries=$((tries + 1))
                [ "$tries" -le 200 ] || { echo "Xvfb did not start" >&2; exit 3; }
                sleep 0.05
            done
            export DISPLAY=":$(cat "$root/display")" NO_AT_BRIDGE=1
        fi

        # The keyring runs in the foreground so that it can be ended with the
        # command: left alone, a daemon that was still starting when the bus
        # went away stays behind.
        dbus-run-session -- sh -c '
            printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
            keyring=$!
            trap "kill $keyring 2>/dev/null" EXIT
            tries=0
            until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
            do
                tries=$((tries + 1))
                [ "$tries" -le 200 ] || { echo "the keyring did not start" >&2; exit 3; }
                sleep 0.05
            done
            if [ "$KESTRUNE_TOKEN_TEST_MODE" = locked ]; then
                gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
                    --method org.freedesktop.Secret.Service.Lock "[\"/org/freedesktop/secrets/collection/login\"]" >/dev/null \
                    || { echo "the keyring could not be locked" >&2; exit 3; }
            fi
            "$@"' sh "$@" ;;
    emptybus)
        dbus-run-session -- "$@" ;;
    nobus)
        "$@" ;;
    *)
        echo "unknown mode: $mode" >&2
        exit 2 ;;
esac
