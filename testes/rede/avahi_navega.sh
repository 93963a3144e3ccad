#!/bin/sh
# Browses a service type with avahi-browse inside a test's network namespace
# (run under `ip netns exec`). avahi-daemon needs a system bus: both get a
# private /run, so nothing of this computer's own /run is touched, and both
# end with the script.
set -eu
tipo="$1"
mount -t tmpfs kestrom-avahi /run
mkdir -p /run/dbus /run/avahi-daemon
dbus-daemon --system --fork --print-pid >/run/dbus.pid
trap 'avahi-daemon -k >/dev/null 2>&1 || true; kill "$(cat /run/dbus.pid)" 2>/dev/null || true' EXIT
avahi-daemon --no-chroot --no-drop-root --no-rlimits -D
for _ in $(seq 50); do
  avahi-daemon -c 2>/dev/null && break
  sleep 0.1
done
# Until the first resolved line, or 8 s.
timeout 8 avahi-browse --resolve --parsable --no-db-lookup "$tipo" >/run/visto 2>&1 &
navegador=$!
for _ in $(seq 80); do
  grep -q '^=' /run/visto && break
  sleep 0.1
done
kill "$navegador" 2>/dev/null || true
wait "$navegador" 2>/dev/null || true
cat /run/visto
