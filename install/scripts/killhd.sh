#!/bin/sh
# killhd.sh: stops the companion daemon haldend whose pid file lies in the
# working directory (run whenever wardd ends).
pid=$(cat haldend.pid 2>/dev/null) || exit 0
case "$pid" in ''|*[!0-9]*) exit 0 ;; esac
[ "$(cat /proc/"$pid"/comm 2>/dev/null)" = haldend ] || exit 0
exec kill -TERM "$pid"
