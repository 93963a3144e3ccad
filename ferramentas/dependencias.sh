#!/usr/bin/env bash
# Installs what the build and the suite need and is not on this machine yet,
# so that `make run` and `make test` work on a fresh Debian 12.
set -euo pipefail

# Build and run.
pacotes=(cmake make g++ pkg-config libssl-dev zlib1g-dev nlohmann-json3-dev)
# npm brings the speed-test engine that the build copies. Only where there is
# no node at all: a Node.js installed from elsewhere brings its own npm, and
# Debian's would replace it.
command -v node >/dev/null || pacotes+=(nodejs npm)
if [ "${1:-}" = "--testes" ]; then
  # The suite: its framework, clang for the sanitizers and the fuzzers, and
  # the outside peers the black-box tests talk to.
  pacotes+=(libgtest-dev clang libclang-rt-14-dev curl iproute2 python3)
  # The QR Code reference encoder, the SVG renderer and the QR reader.
  pacotes+=(libqrcodegencpp-dev librsvg2-bin zbar-tools)
  # TURN clients for the loss relay (aioice's, coturn's turnutils_uclient),
  # coturn's turnserver for its benchmark, nft for a source-rewriting rule.
  pacotes+=(python3-aioice coturn nftables)
fi

faltam=()
for p in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltam+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#faltam[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltam[@]}"
fi

# coturn's package enables a TURN server for the whole machine; the tests and
# the benchmark start their own, inside network namespaces.
if command -v systemctl >/dev/null && systemctl is-enabled -q coturn 2>/dev/null; then
  $sudo systemctl disable --now coturn >/dev/null 2>&1 || true
fi

raiz="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$raiz/package.json" ] && [ ! -f "$raiz/node_modules/.package-lock.json" -o "$raiz/package-lock.json" -nt "$raiz/node_modules/.package-lock.json" ]; then
  (cd "$raiz" && npm ci --no-audit --no-fund)
fi
