#!/usr/bin/env bash
# Installs what the build and the suite need and is not on this machine yet,
# so that `make run`, `make test` and `make bench` work on a fresh Debian 12.
set -euo pipefail

# Build and run; rsvg-convert draws the tray's icon images, libdbus-1 is
# how the Linux tray speaks to the desktop.
pacotes=(cmake make g++ pkg-config libssl-dev zlib1g-dev nlohmann-json3-dev librsvg2-bin libdbus-1-dev)
# npm brings the speed-test engine that the build copies. Only where either
# is missing: a Node.js installed from elsewhere brings its own npm, and
# Debian's would replace it.
command -v node >/dev/null || pacotes+=(nodejs)
command -v npm >/dev/null || pacotes+=(npm)
if [ "${1:-}" = "--windows" ] || [ "${1:-}" = "--testes" ]; then
  # The Windows cross-build: mingw-w64 with posix threads (std::thread) and
  # its zlib.
  pacotes+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
fi
if [ "${1:-}" = "--testes" ]; then
  # The Windows build's tests run under wine (64-bit), with a virtual display
  # for the windows they open.
  pacotes+=(wine wine64 xvfb)
  # The suite: its framework, clang for the sanitizers and the fuzzers, and
  # the outside peers the black-box tests talk to.
  pacotes+=(libgtest-dev clang libclang-rt-14-dev clang-format curl iproute2 python3)
  # The QR Code reference encoder and the QR reader (the SVG renderer is a
  # build package above).
  pacotes+=(libqrcodegencpp-dev zbar-tools)
  # Pages for paper: Chromium prints them, pdftoppm and pdftotext read them back.
  pacotes+=(poppler-utils)
  # The browser that runs the panel and the real engine; iperf3, the truth its throughput is held to.
  pacotes+=(chromium iperf3)
  # The latency truth of a watch of a place: ping over the same delay line.
  pacotes+=(iputils-ping)
  # The announcement's browsers on the test phone: python-zeroconf, and avahi
  # with the system bus that its daemon needs.
  pacotes+=(python3-zeroconf avahi-daemon avahi-utils dbus-daemon)
  # TURN clients for the loss relay (aioice's, coturn's turnutils_uclient)
  # and nft for a rule that rewrites the source of packets.
  pacotes+=(python3-aioice coturn nftables)
  # The tray's desktop side: a private session bus, our watcher in
  # python3-dbus, python3-dbusmock's notification daemon, GLib's gdbus.
  pacotes+=(dbus-daemon python3-dbus python3-gi python3-dbusmock libglib2.0-bin)
  # ZIP writers and a reader nobody here wrote, for the launcher's archive.
  pacotes+=(zip unzip)
  # A real desktop for the tray: xfce4-panel's status tray on a virtual
  # display, xdotool to click it, ImageMagick's import for screenshots, and
  # a font for the menu's texts.
  pacotes+=(xvfb xdotool xfce4-panel xfconf imagemagick fonts-dejavu-core)
fi
if [ "${1:-}" = "--bench" ]; then
  # The reference tools that bench/ measures the services against, and the
  # clients that drive the HTTP benchmark.
  pacotes+=(iperf3 coturn nginx wrk curl python3)
  # The launcher's start times: wine runs it, unzip is its reference.
  pacotes+=(wine wine64 unzip)
fi

# Another install (a fresh cloud machine often runs one at boot) may hold
# apt's locks: wait for it, at most KESTROM_ESPERA_DO_APT seconds (10 minutes
# unless told), then say so. Both kinds of lock (fcntl, as apt and dpkg take
# them, and flock) show in /proc/locks as device:inode.
travas_do_apt=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)
espera_do_apt="${KESTROM_ESPERA_DO_APT:-600}"
trava_presa() {
  local t d
  for t in "${travas_do_apt[@]}"; do
    [ -e "$t" ] || continue
    d=$(stat -c %d "$t")
    if grep -q " $(printf '%02x:%02x' $((d >> 8 & 0xfff)) $((d & 0xff | d >> 12 & 0xfff00))):$(stat -c %i "$t") " \
      /proc/locks 2>/dev/null; then
      echo "$t"
      return 0
    fi
  done
  return 1
}
espera_o_apt() {
  local presa inicio=$SECONDS avisou=0
  while presa=$(trava_presa); do
    if [ $((SECONDS - inicio)) -ge "$espera_do_apt" ]; then
      echo "dependencias.sh: outra instalação segura $presa há ${espera_do_apt} s; rode de novo quando ela terminar." >&2
      exit 1
    fi
    [ $avisou = 1 ] || echo "dependencias.sh: outra instalação segura $presa; esperando até ${espera_do_apt} s." >&2
    avisou=1
    sleep 1
  done
}

faltam=()
for p in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltam+=("$p")
done
if [ ${#faltam[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  espera_o_apt
  $sudo apt-get update -qq
  # Test peers with daemons (avahi-daemon, coturn) run only inside the tests' network
  # namespaces: their packages must not start them on this computer's network.
  politica=/usr/sbin/policy-rc.d
  if [ ! -e "$politica" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$politica" >/dev/null
    $sudo chmod +x "$politica"
    trap '$sudo rm -f "$politica"' EXIT
  fi
  # apt waits too, should another install take the lock in between.
  espera_o_apt
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout="$espera_do_apt" \
    --no-install-recommends "${faltam[@]}"
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now avahi-daemon.service avahi-daemon.socket coturn.service \
      >/dev/null 2>&1 || true
  fi
fi

raiz="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$raiz/package.json" ] && [ ! -f "$raiz/node_modules/.package-lock.json" -o "$raiz/package-lock.json" -nt "$raiz/node_modules/.package-lock.json" ]; then
  (cd "$raiz" && npm ci --no-audit --no-fund)
fi
