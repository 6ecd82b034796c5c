#!/bin/sh
# gkshut.sh [QUICK]: shuts the host down after a power failure. The UPS is
# told how to turn itself off through the turn-off command file ([Shutdown]
# UnitOffFile), which the system's halt scripts should run last.
# With QUICK (a low battery) the services are not stopped one by one.
logger -t gkshut "Gridkeeper is shutting the host down${1:+ ($1)}" 2>/dev/null
if [ "$1" = QUICK ]; then
  sync
  if command -v systemctl >/dev/null 2>&1; then
    exec systemctl poweroff --force
  fi
  exec poweroff -f
fi
exec shutdown -h now "Gridkeeper: the UPS is shutting this host down"
