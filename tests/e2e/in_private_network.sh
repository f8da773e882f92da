#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only the loopback interface up, so
# that the fixture site's fixed port never meets another run's on the same machine.
# As root a plain namespace; otherwise one inside a user namespace, where the kernel allows it.
set -euo pipefail
inner='ip link set lo up 2>/dev/null || /usr/sbin/ip link set lo up; exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net -- bash -c "$inner" bash "$@"
fi
exec unshare --net --map-root-user -- bash -c "$inner" bash "$@"
