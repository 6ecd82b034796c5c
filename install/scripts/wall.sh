#!/bin/sh
# wall.sh MESSAGE-FILE: shows the message to every user logged in.
[ -r "$1" ] || { echo "wall.sh: no message file" >&2; exit 1; }
exec wall < "$1"
