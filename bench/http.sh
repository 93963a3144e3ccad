#!/usr/bin/env bash
# The measurement contract against reference tools, side by side on loopback
# in one run: download and upload throughput against iperf3's single TCP
# stream and nginx's static file, probe latency against nginx's empty 200, and
# the server's resident size under load and with idle connections.
#
# Prints ratios ours / reference. Everything runs in a network namespace of
# its own (it re-runs itself under `unshare --net`), so the server's side
# channels and the relay's self-probe see loopback only; every tool runs on a
# free 127.0.0.1 port from a temporary folder and is stopped on exit; every
# step is bounded in time. Installs nothing: `make bench` does that first.
# Needs root.
set -euo pipefail

# shellcheck source=bench/comum.bash
source "$(dirname "$0")/comum.bash"
isola_na_rede "$0" "$@"

raiz="$(cd "$(dirname "$0")/.." && pwd)"
servidor="$raiz/build/kestrom-server"
PY=/usr/bin/python3  # the system's interpreter, whatever python3 is first on PATH

RODADAS=7          # throughput rounds, tools interleaved; each figure is the median
DESCIDA=250000000  # one download, at the server's default maxMb
SUBIDA=100000000   # one upload
RODADAS_WRK=3      # latency rounds, each SEGUNDOS_WRK long per tool
SEGUNDOS_WRK=3
OCIOSAS=200        # idle keep-alive connections for the memory figure

exige http "$servidor" iperf3 nginx wrk curl "$PY"
ao_encerrar() {
  if [ -n "${pid_nosso:-}" ] && ! kill -0 "$pid_nosso" 2>/dev/null; then
    echo "bench http: o kestrom parou; seu registro:" >&2
    cat "$tmp/servidor.log" >&2
  fi
}
inicia_temporarios

# Free ports, all distinct: bound together, released together.
read -r porta_nossa porta_nginx porta_iperf < <("$PY" -c '
import socket
ss = [socket.socket() for _ in range(3)]
for s in ss: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in ss))')

espera_porta() {  # port: until something answers HTTP there, 5 s at most
  for _ in $(seq 50); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/__down?bytes=0" && return 0
    sleep 0.1
  done
  echo "bench http: nada responde na porta $1" >&2
  exit 1
}

mkdir -p "$tmp/dados" "$tmp/nginx/www"
head -c "$DESCIDA" /dev/zero >"$tmp/nginx/www/z"
head -c "$SUBIDA" /dev/zero >"$tmp/subida"

echo "{\"portaHttp\": $porta_nossa}" >"$tmp/dados/servidor.json"
"$servidor" --dados "$tmp/dados" --sem-anuncio --sem-navegador >"$tmp/servidor.log" 2>&1 &
pid_nosso=$!
pids+=("$pid_nosso")

# nginx as it is usually deployed (workers per core, sendfile), in its own prefix.
nginx_temporario "$porta_nginx" auto 'sendfile on; tcp_nopush on;' 'location = /__down { return 200; }'

iperf3 -s -B 127.0.0.1 -p "$porta_iperf" >"$tmp/iperf3.log" 2>&1 &
pids+=("$!")

espera_porta "$porta_nossa"
espera_porta "$porta_nginx"

gbit() { awk -v b="$1" 'BEGIN {printf "%5.1f Gbit/s", b * 8 / 1e9}'; }
linha() { printf '  %-17s %s%s\n' "$1" "$(gbit "$2")" "${3:+  $3}"; }  # label, bytes/s, remark

# ratio, target, "min" or "max": the ratio with its verdict.
veredito() {
  awk -v r="$1" -v m="$2" -v s="$3" 'BEGIN {
    ok = (s == "min") ? r >= m : r <= m
    printf "%s x  (meta %s %s x: %s)", r, (s == "min") ? ">=" : "<=", m, ok ? "ok" : "FORA DA META" }'
}

# Bytes per second of four 250 MB downloads on one keep-alive connection.
quatro_descidas() {
  local u="$1" args=()
  for _ in 1 2 3 4; do args+=(-o /dev/null "$u"); done
  timeout 120 curl -sS --max-time 60 -w '%{http_code} %{num_connects} %{size_download} %{time_total}\n' "${args[@]}" |
    awk -v n="$DESCIDA" '
      $1 != 200 || $3 != n { print "bench http: resposta " $1 " com " $3 " bytes" > "/dev/stderr"; falhou = 1; exit 1 }
      { conexoes += $2; bytes += $3; tempo += $4 }
      END { if (falhou) exit 1
            if (conexoes != 1) { print "bench http: " conexoes " conexões" > "/dev/stderr"; exit 1 }
            printf "%.0f\n", bytes / tempo }'
}

iperf3_bps() {  # iperf3 client options: bytes per second the receiving end saw
  timeout 60 iperf3 -c 127.0.0.1 -p "$porta_iperf" -J "$@" |
    "$PY" -c 'import json, sys; print(int(json.load(sys.stdin)["end"]["sum_received"]["bits_per_second"] / 8))'
}

# Bytes per second of one 100 MB upload (comum.bash); curl spends more time
# copying its file than the server spends reading the body.
uma_subida() { subida_bps "$porta_nossa" "$SUBIDA" "$tmp/subida"; }

# p50 of wrk's latency distribution, in microseconds.
p50() {  # port, connections, threads
  timeout $((SEGUNDOS_WRK + 20)) wrk -t"$3" -c"$2" -d"${SEGUNDOS_WRK}s" --timeout 2s --latency \
    "http://127.0.0.1:$1/__down?bytes=0" >"$tmp/wrk.txt"
  if grep -qE 'Socket errors|Non-2xx' "$tmp/wrk.txt"; then
    echo "bench http: wrk na porta $1 viu erros:" >&2
    grep -E 'Socket errors|Non-2xx' "$tmp/wrk.txt" >&2
  fi
  awk '$1 == "50%" {
    v = $2 + 0
    if ($2 ~ /us$/) f = 1; else if ($2 ~ /ms$/) f = 1000; else if ($2 ~ /s$/) f = 1000000
    printf "%.1f\n", v * f }' "$tmp/wrk.txt"
}

rss() { awk '$1 == "VmRSS:" {print $2}' "/proc/$pid_nosso/status"; }
threads() { awk '$1 == "Threads:" {print $2}' "/proc/$pid_nosso/status"; }

echo "bench http: kestrom :$porta_nossa, nginx :$porta_nginx, iperf3 :$porta_iperf (127.0.0.1)"
echo "iperf3: 1 fluxo TCP; -Z envia com sendfile, como o kestrom e o nginx; a meta vale contra o mais rápido"

# --- Download -----------------------------------------------------------------
nossa=() ng=() ip=() ipz=()
for _ in $(seq "$RODADAS"); do
  nossa+=("$(quatro_descidas "http://127.0.0.1:$porta_nossa/__down?bytes=$DESCIDA")")
  ng+=("$(quatro_descidas "http://127.0.0.1:$porta_nginx/z")")
  # -R: the server sends, as ours does in a download.
  ip+=("$(iperf3_bps -R -n $((4 * DESCIDA)))")
  ipz+=("$(iperf3_bps -R -Z -n $((4 * DESCIDA)))")
done
d_nossa=$(printf '%s\n' "${nossa[@]}" | mediana)
d_nginx=$(printf '%s\n' "${ng[@]}" | mediana)
d_ip=$(printf '%s\n' "${ip[@]}" | mediana)
d_ipz=$(printf '%s\n' "${ipz[@]}" | mediana)
d_ref=$(printf '%s\n' "$d_ip" "$d_ipz" | sort -g | tail -1)
echo
echo "download: 1 conexão keep-alive, 4 x 250 MB com curl (mediana de $RODADAS rodadas)"
linha kestrom "$d_nossa"
linha nginx "$d_nginx" "kestrom/nginx $(veredito "$(razao "$d_nossa" "$d_nginx")" 1.0 min); arquivo de 250 MB"
linha "iperf3 -R" "$d_ip" "kestrom/iperf3 $(razao "$d_nossa" "$d_ip") x"
linha "iperf3 -R -Z" "$d_ipz" "kestrom/iperf3 $(razao "$d_nossa" "$d_ipz") x"
echo "  kestrom/iperf3 mais rápido: $(veredito "$(razao "$d_nossa" "$d_ref")" 0.9 min)"

# --- Upload -------------------------------------------------------------------
nossa=() ip=() ipz=() ipz64=()
for _ in $(seq "$RODADAS"); do
  nossa+=("$(uma_subida)")
  ip+=("$(iperf3_bps -n "$SUBIDA")")  # the client sends, as an uploader does
  ipz+=("$(iperf3_bps -Z -n "$SUBIDA")")
  ipz64+=("$(iperf3_bps -Z -l 64K -n "$SUBIDA")")  # reads of 64 KiB, as ours
done
s_nossa=$(printf '%s\n' "${nossa[@]}" | mediana)
s_ip=$(printf '%s\n' "${ip[@]}" | mediana)
s_ipz=$(printf '%s\n' "${ipz[@]}" | mediana)
s_ipz64=$(printf '%s\n' "${ipz64[@]}" | mediana)
s_ref=$(printf '%s\n' "$s_ip" "$s_ipz" | sort -g | tail -1)
echo
echo "upload: POST /__up de 100 MB com Content-Length, cliente com sendfile (mediana de $RODADAS rodadas)"
linha kestrom "$s_nossa"
linha iperf3 "$s_ip" "kestrom/iperf3 $(razao "$s_nossa" "$s_ip") x"
linha "iperf3 -Z" "$s_ipz" "kestrom/iperf3 $(razao "$s_nossa" "$s_ipz") x"
linha "iperf3 -Z -l 64K" "$s_ipz64" "kestrom/iperf3 $(razao "$s_nossa" "$s_ipz64") x; lê 64 KiB por vez, como o kestrom"
echo "  kestrom/iperf3 mais rápido: $(veredito "$(razao "$s_nossa" "$s_ref")" 0.9 min)"

# --- Latency ------------------------------------------------------------------
echo
echo "latência: GET /__down?bytes=0 keep-alive com wrk; nginx responde return 200"
echo "  (mediana de $RODADAS_WRK rodadas de $SEGUNDOS_WRK s)"
for conexoes in 1 64; do
  fios=$((conexoes < 4 ? conexoes : 4))
  nossa=() ng=()
  for _ in $(seq "$RODADAS_WRK"); do
    nossa+=("$(p50 "$porta_nossa" "$conexoes" "$fios")")
    ng+=("$(p50 "$porta_nginx" "$conexoes" "$fios")")
  done
  l_nossa=$(printf '%s\n' "${nossa[@]}" | mediana)
  l_nginx=$(printf '%s\n' "${ng[@]}" | mediana)
  printf '  %2d %-8s p50 kestrom %s us, nginx %s us; kestrom/nginx %s\n' "$conexoes" \
    "$([ "$conexoes" -eq 1 ] && echo conexão: || echo conexões:)" "$l_nossa" "$l_nginx" \
    "$(veredito "$(razao "$l_nossa" "$l_nginx")" 1.2 max)"
done

# --- Memory -------------------------------------------------------------------
echo
echo "memória do kestrom (VmRSS)"
echo "  em repouso: $(rss) kB, $(threads) threads"
# A slowed download keeps the send loop running long enough to sample it.
curl -sS --max-time 30 --limit-rate 100M -o /dev/null "http://127.0.0.1:$porta_nossa/__down?bytes=$DESCIDA" &
pid_curl=$!
amostras=()
while kill -0 "$pid_curl" 2>/dev/null; do
  amostras+=("$(rss)")
  sleep 0.2
done
wait "$pid_curl"
printf '  durante um download de 250 MB: %s a %s kB (%d amostras)\n' \
  "$(printf '%s\n' "${amostras[@]}" | sort -n | head -1)" "$(printf '%s\n' "${amostras[@]}" | sort -n | tail -1)" \
  "${#amostras[@]}"

# Idle connections: each has had one probe answered and then stays open.
"$PY" - "$porta_nossa" "$OCIOSAS" "$tmp/prontas" <<'EOF' &
import socket, sys, time
porta, n, pronto = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
pedido = f"GET /__down?bytes=0 HTTP/1.1\r\nHost: 127.0.0.1:{porta}\r\n\r\n".encode()
conexoes = []
# One at a time, each answered before the next connects: the server's listen
# backlog is 5, and a faster burst would only measure SYN retransmissions.
for i in range(n):
    s = socket.create_connection(("127.0.0.1", porta), timeout=5)
    s.sendall(pedido)
    resposta = b""
    while b"\r\n\r\n" not in resposta:
        parte = s.recv(4096)
        if not parte:
            sys.exit(f"conexão {i} fechada")
        resposta += parte
    conexoes.append(s)
open(pronto, "w").close()
time.sleep(3)  # held while the shell samples, then all close
EOF
pid_py=$!
for _ in $(seq 100); do [ -e "$tmp/prontas" ] || sleep 0.1; done
[ -e "$tmp/prontas" ] || { echo "bench http: as $OCIOSAS conexões não abriram" >&2; exit 1; }
sleep 0.5
echo "  com $OCIOSAS conexões ociosas: $(rss) kB, $(threads) threads"
wait "$pid_py"
sleep 1
echo "  depois que fecharam: $(rss) kB, $(threads) threads"
