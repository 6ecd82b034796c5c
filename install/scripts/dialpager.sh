#!/bin/sh
# dialpager.sh SCRIPT-FILE PORT BAUD: sends the lines of the modem script to
# the modem on PORT at BAUD, one every two seconds.
[ -r "$1" ] && [ -c "$2" ] || { echo "dialpager.sh: missing script or port" >&2; exit 1; }
stty -F "$2" "$3" raw -echo clocal || exit 1
while IFS= read -r line; do
  printf '%s' "$line" > "$2"
  sleep 2
done < "$1"
exit 0
