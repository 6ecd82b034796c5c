#!/bin/sh
# mailer.sh ADDRESS-FILE MESSAGE-FILE: mails the message to every address
# listed one per line in ADDRESS-FILE.
[ -r "$1" ] && [ -r "$2" ] || { echo "mailer.sh: missing file" >&2; exit 1; }
status=0
while IFS= read -r address; do
  case "$address" in
    ''|-*|*[!A-Za-z0-9@._+-]*) continue ;;
  esac
  if command -v sendmail >/dev/null 2>&1; then
    { printf 'To: %s\nSubject: Gridkeeper event\n\n' "$address"; cat "$2"; } | sendmail -i -- "$address" || status=1
  else
    mail -s "Gridkeeper event" -- "$address" < "$2" || status=1
  fi
done < "$1"
exit $status
