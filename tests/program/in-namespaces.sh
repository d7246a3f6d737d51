#!/bin/sh
# Runs a test file in private mount and network namespaces when root may make
# them: only loopback, up, and a tmpfs over the machine-wide plugin folders.
# Otherwise the file runs as it is and skips what needs them.
set -eu
if [ "$(id -u)" = 0 ] && unshare --mount --net --propagation private true 2>/dev/null; then
  exec unshare --mount --net --propagation private sh -c '
    ip link set lo up &&
    mount -t tmpfs -o mode=0755 tmpfs /usr/local/lib &&
    KESTRUNE_NAMESPACES=1 exec node --test "$0"' "$1"
fi
exec node --test "$1"
