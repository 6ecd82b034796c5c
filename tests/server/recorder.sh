#!/bin/sh
# A stand-in for one of the installation's scripts, for the tests and the
# demo. It runs nothing: it appends one line to calls.log in the directory
# above its own (its name as started, its arguments, its user, group and
# groups, and the descriptors it was given), keeps a copy of every file named
# in its arguments in copies/ there, and succeeds.
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
self=$(readlink -f "$0")
# The descriptors are listed from outside the shell, before it opens
# anything of its own.
snapshot="$root/.fds.$$"
(ls /proc/$$/fd > "$snapshot" 2>/dev/null)
fds=""
while read -r n; do
  # The shell's own hold on this script is not something it was given.
  [ "$(readlink "/proc/$$/fd/$n" 2>/dev/null)" = "$self" ] && continue
  fds="$fds${fds:+,}$n"
done < "$snapshot"
rm -f "$snapshot"
line="$0"
for arg in "$@"; do
  line="$line $arg"
  if [ -f "$arg" ]; then
    mkdir -p "$root/copies"
    cp "$arg" "$root/copies/$(basename "$arg")" 2>/dev/null
  fi
done
printf '%s | uid=%s gid=%s groups=%s fds=%s\n' "$line" "$(id -u)" "$(id -g)" "$(id -G | tr ' ' ',')" "$fds" >> "$root/calls.log"
exit 0
