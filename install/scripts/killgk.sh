#!/bin/sh
# killgk.sh: stops the daemon wardd whose pid file lies in the working
# directory (run by haldend when the simple-signalling line cannot be used).
pid=$(cat wardd.pid 2>/dev/null) || exit 0
case "$pid" in ''|*[!0-9]*) exit 0 ;; esac
[ "$(cat /proc/"$pid"/comm 2>/dev/null)" = _wardd ] || exit 0
exec kill -TERM "$pid"
