#!/bin/sh
# notifier.sh USER-FILE MESSAGE-FILE: shows the message on the terminals of
# the users listed one per line in USER-FILE, where they are logged in.
[ -r "$1" ] && [ -r "$2" ] || { echo "notifier.sh: missing file" >&2; exit 1; }
while IFS= read -r user; do
  case "$user" in
    ''|-*|*[!A-Za-z0-9._-]*) continue ;;
  esac
  who | awk -v u="$user" '$1 == u { print $2 }' | while IFS= read -r tty; do
    write "$user" "$tty" < "$2" 2>/dev/null
  done
done < "$1"
exit 0
