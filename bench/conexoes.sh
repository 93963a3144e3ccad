#!/usr/bin/env bash
# Devices that take connections and then send nothing, or ask for a download
# or the TCP source and never read: 20,000 attempts from one address and
# 5,000 from 50 addresses. While they stand, a fresh device's GET /api/estado
# and 10 MB download are timed against the same with no load (ratio), with
# the server's threads and resident size; when they leave, the time until
# the server is back at its idle thread count.
#
# The server runs in a network namespace of the script's own (it re-runs
# itself under `unshare --net`), with the usual soft descriptor limit of
# 1,024, which it raises itself; the devices sit in a second namespace
# joined to it by a veth pair, each address its own device. Every step is
# bounded in time. Installs nothing. Needs root.
set -euo pipefail

# shellcheck source=bench/comum.bash
source "$(dirname "$0")/comum.bash"
isola_na_rede "$0" "$@"

raiz="$(cd "$(dirname "$0")/.." && pwd)"
servidor="$raiz/build/kestrom-server"
PY=/usr/bin/python3
SERVIDOR_IP=10.99.0.1
NOVO_IP=10.99.2.1   # the fresh device
AMOSTRAS=21         # timed requests of the fresh device per figure

exige conexoes "$servidor" curl ip "$PY"
dispositivos="kbc$$"
ao_encerrar() {
  if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
    echo "bench conexoes: o kestrom parou; seu registro:" >&2
    cat "$tmp/servidor.log" >&2
  fi
  ip netns del "$dispositivos" 2>/dev/null || true
}
inicia_temporarios

ip netns add "$dispositivos"
ip link add kbs type veth peer name kbd netns "$dispositivos"
ip addr add "$SERVIDOR_IP/16" dev kbs
ip link set kbs up
origens=()
for i in $(seq 50); do origens+=("10.99.1.$i"); done
for a in "${origens[@]}" "$NOVO_IP"; do ip -n "$dispositivos" addr add "$a/16" dev kbd; done
ip -n "$dispositivos" link set kbd up
ip -n "$dispositivos" link set lo up

mkdir -p "$tmp/dados"
(ulimit -Sn 1024 && exec "$servidor" --dados "$tmp/dados" --sem-anuncio --sem-navegador) \
  >"$tmp/servidor.log" 2>&1 &
pid=$!
pids+=("$pid")
url="http://$SERVIDOR_IP:8787"
no_dispositivo() { ip netns exec "$dispositivos" "$@"; }
for _ in $(seq 100); do
  no_dispositivo curl -s -o /dev/null --max-time 1 -H "Host: $SERVIDOR_IP:8787" "$url/api/estado" && break
  sleep 0.1
done

status() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$pid/status"; }
# Seconds of each of the fresh device's requests, each on a new connection.
tempos_de() {  # path
  for _ in $(seq "$AMOSTRAS"); do
    no_dispositivo curl -sS -o /dev/null --interface "$NOVO_IP" --max-time 10 \
      -H "Host: $SERVIDOR_IP:8787" -w '%{time_total}\n' "$url$1" || echo 10
  done
}

cat >"$tmp/carga.py" <<'EOF'
# Opens N connections round-robin from the given addresses, sends the mode's
# request and never reads; the ones the server refuses or closes are let go
# as they come. Holds the rest until told to leave.
import os, resource, socket, sys, time
modo, porta, n, origens, servidor, pronto, sair = sys.argv[1:8]
porta, n, origens = int(porta), int(n), origens.split(",")
_, teto = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (teto, teto))
pedido = (f"GET /__down?bytes=250000000 HTTP/1.1\r\nHost: {servidor}:{porta}\r\n\r\n".encode()
          if modo == "http-sem-ler" else b"")
mantidas, recusadas, falhas = [], 0, 0

def colhe():
    global mantidas, recusadas
    vivas = []
    for s in mantidas:
        try:
            b = s.recv(16, socket.MSG_PEEK | socket.MSG_DONTWAIT)
        except BlockingIOError:
            vivas.append(s)
            continue
        except OSError:
            b = b""
        if b == b"" or b.startswith(b"HTTP/1.1 503"):
            s.close()
            recusadas += 1
        else:
            vivas.append(s)
    mantidas = vivas

inicio = time.perf_counter()
for i in range(n):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    s.settimeout(5)
    try:
        s.bind((origens[i % len(origens)], 0))
        s.connect((servidor, porta))
        if pedido:
            s.sendall(pedido)
        s.settimeout(None)  # so that MSG_DONTWAIT alone decides whether a peek waits
    except OSError as e:
        s.close()
        falhas += 1
        if falhas == 1:
            print(f"primeira falha: {e}", flush=True)
        continue
    mantidas.append(s)
    if i % 200 == 199:
        colhe()
time.sleep(0.5)
colhe()
print(f"{n} tentativas em {time.perf_counter() - inicio:.1f} s: {len(mantidas)} aceitas e mantidas, "
      f"{recusadas} recusadas, {falhas} sem conexão", flush=True)
open(pronto, "w").close()
for _ in range(600):
    if os.path.exists(sair):
        break
    time.sleep(0.1)
EOF

echo "bench conexoes: kestrom em $SERVIDOR_IP (limite de descritores ao partir: 1024, $(awk '$1 == "Max" && $3 == "files" {print "agora " $4 " / " $5}' "/proc/$pid/limits"))"
ociosas=$(status Threads)
ms() { awk -v t="$1" 'BEGIN {printf "%.2f", t * 1000}'; }
echo "  em repouso: $ociosas threads, $(status VmRSS) kB"

cenario() {  # title, mode, port, attempts, addresses
  rm -f "$tmp/pronto" "$tmp/sair"
  echo "  $1:"
  # The unloaded figures just before and just after, pooled: the machine's
  # load drifts from one minute to the next.
  local e0 d0
  e0=$(tempos_de /api/estado)
  d0=$(tempos_de "/__down?bytes=10000000")
  timeout 120 ip netns exec "$dispositivos" "$PY" "$tmp/carga.py" "$2" "$3" "$4" "$5" "$SERVIDOR_IP" \
    "$tmp/pronto" "$tmp/sair" | sed -u "s/^/    /" &
  local carga=$!
  for _ in $(seq 900); do [ -e "$tmp/pronto" ] && break; sleep 0.1; done
  [ -e "$tmp/pronto" ] || { echo "bench conexoes: a carga não ficou pronta" >&2; exit 1; }
  local threads rss e d
  threads=$(status Threads)
  rss=$(status VmRSS)
  e=$(tempos_de /api/estado | mediana)
  d=$(tempos_de "/__down?bytes=10000000" | mediana)
  printf '    servidor: %s threads, %s kB\n' "$threads" "$rss"
  local saida
  saida=$(date +%s.%N)
  touch "$tmp/sair"
  wait "$carga"
  for _ in $(seq 3000); do [ "$(status Threads)" -le "$ociosas" ] && break; sleep 0.01; done
  printf '    de volta a %s threads em %.2f s depois que as conexões saíram\n' "$(status Threads)" \
    "$(awk -v a="$saida" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')"
  e0=$(printf '%s\n' "$e0" "$(tempos_de /api/estado)" | mediana)
  d0=$(printf '%s\n' "$d0" "$(tempos_de "/__down?bytes=10000000")" | mediana)
  printf '    o dispositivo novo: /api/estado %s ms (sem carga %s ms) %s x; 10 MB %s ms (sem carga %s ms) %s x\n' \
    "$(ms "$e")" "$(ms "$e0")" "$(razao "$e" "$e0")" "$(ms "$d")" "$(ms "$d0")" "$(razao "$d" "$d0")"
}

um="${origens[0]}"
cinquenta=$(IFS=,; echo "${origens[*]}")
cenario "HTTP, 20000 de 1 endereço, ociosas" http-ociosa 8787 20000 "$um"
cenario "HTTP, 5000 de 50 endereços, ociosas" http-ociosa 8787 5000 "$cinquenta"
cenario "HTTP, 20000 de 1 endereço, download sem ler" http-sem-ler 8787 20000 "$um"
cenario "HTTP, 5000 de 50 endereços, download sem ler" http-sem-ler 8787 5000 "$cinquenta"
cenario "fonte TCP, 20000 de 1 endereço, sem ler" fonte 9001 20000 "$um"
cenario "fonte TCP, 5000 de 50 endereços, sem ler" fonte 9001 5000 "$cinquenta"
grep -c "Exception occurred" "$tmp/servidor.log" | sed 's/^/  linhas de erro no registro: /' || true
