#!/bin/sh
# Keeps an avahi-daemon running inside a test's network namespace (run under
# `ip netns exec`) until the script is stopped, as on a Linux desktop where
# the server shares port 5353 with it. avahi-daemon and its system bus get a
# private /run; both end with the script.
set -eu
mount -t tmpfs kestrom-avahi /run
mkdir -p /run/dbus /run/avahi-daemon
dbus-daemon --system --fork --print-pid >/run/dbus.pid
fim() {
  avahi-daemon -k >/dev/null 2>&1 || true
  kill "$(cat /run/dbus.pid)" 2>/dev/null || true
}
trap 'fim; exit 0' TERM INT
trap fim EXIT
avahi-daemon --no-chroot --no-drop-root --no-rlimits -D
for _ in $(seq 50); do
  avahi-daemon -c 2>/dev/null && break
  sleep 0.1
done
echo "avahi no ar"
while :; do sleep 1; done
