#!/bin/sh
# addpage.sh SCRIPT-FILE LINE LENGTH: appends one modem command line (LENGTH
# characters, ending in a carriage return) to the modem script SCRIPT-FILE.
[ $# -eq 3 ] || { echo "usage: addpage.sh SCRIPT-FILE LINE LENGTH" >&2; exit 1; }
printf '%s\n' "$2" >> "$1"
