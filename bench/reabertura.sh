#!/usr/bin/env bash
# How long a change of ports keeps the panel away: from the answer to a PUT
# /api/config that moves the HTTP port until the new port answers, less the
# 0.6 s the server waits so that the answer reaches its client first. The
# reference is the same server's own cold start (process start until its
# port answers), measured in the same run.
#
# Prints medians and the ratio reopening / cold start. Runs in a network
# namespace of its own (it re-runs itself under `unshare --net`), so nothing
# leaves loopback; every step is bounded in time. Needs root.
set -euo pipefail

# shellcheck source=bench/comum.bash
source "$(dirname "$0")/comum.bash"
isola_na_rede "$0" "$@"

raiz="$(cd "$(dirname "$0")/.." && pwd)"
servidor="$raiz/build/kestrom-server"
PY=/usr/bin/python3
RODADAS=7

exige reabertura "$servidor" "$PY"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

timeout 120 "$PY" - "$servidor" "$tmp" "$RODADAS" <<'EOF'
import json, socket, statistics, subprocess, sys, time

servidor, pasta, rodadas = sys.argv[1], sys.argv[2], int(sys.argv[3])
ATRASO = 0.6  # the server's own wait before it reopens

def atende(porta):
    try:
        socket.create_connection(("127.0.0.1", porta), timeout=1).close()
        return True
    except OSError:
        return False

def espera(porta, limite=10):
    fim = time.monotonic() + limite
    while not atende(porta):
        if time.monotonic() > fim:
            sys.exit(f"bench reabertura: a porta {porta} não abriu")
        time.sleep(0.002)
    return time.monotonic()

def pede(porta, metodo, alvo, corpo=b""):
    with socket.create_connection(("127.0.0.1", porta), timeout=5) as s:
        s.sendall(f"{metodo} {alvo} HTTP/1.1\r\nHost: 127.0.0.1:{porta}\r\nConnection: close\r\n"
                  f"Content-Length: {len(corpo)}\r\n\r\n".encode() + corpo)
        resposta = b""
        while parte := s.recv(65536):
            resposta += parte
    cabeca, _, corpo = resposta.partition(b"\r\n\r\n")
    if not cabeca.startswith(b"HTTP/1.1 200 "):
        sys.exit(f"bench reabertura: {metodo} {alvo}: " + cabeca.split(b"\r\n")[0].decode())
    return corpo

frio, reabre = [], []
for _ in range(rodadas):
    with open(f"{pasta}/servidor.json", "w") as f:
        json.dump({"portaHttp": 8787}, f)
    inicio = time.monotonic()
    p = subprocess.Popen([servidor, "--dados", pasta, "--sem-anuncio", "--sem-navegador"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        frio.append(espera(8787) - inicio)
        porta = 8787
        for nova in (8788, 8789):
            pede(porta, "PUT", "/api/config", json.dumps({"portaHttp": nova}).encode())
            respondeu = time.monotonic()
            reabre.append(espera(nova) - respondeu - ATRASO)
            porta = nova
        pede(porta, "DELETE", "/api/servidor")
        p.wait(10)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()

f, r = statistics.median(frio), statistics.median(reabre)
print(f"bench reabertura: mediana de {len(reabre)} trocas de porta e {len(frio)} partidas")
print(f"  partida a frio até a porta responder: {f * 1000:.0f} ms")
print(f"  reabertura na porta nova, além dos {ATRASO} s de espera: {r * 1000:.0f} ms "
      f"(de {min(reabre) * 1000:.0f} a {max(reabre) * 1000:.0f} ms)")
print(f"  reabertura/partida: {r / f:.2f} x")
EOF
