#!/usr/bin/env bash
# The state the panel asks for every second, GET /api/estado, against nginx
# serving the same bytes as a static file, and against the server's own
# cheapest answer (an empty download), side by side with wrk in one run.
#
# Prints the p50 latency and the request rate of each, and the ratios ours /
# nginx. Runs in a network namespace of its own (it re-runs itself under
# `unshare --net`), so the server's fixed ports collide with nothing and
# nothing leaves loopback; every step is bounded in time. Needs root.
set -euo pipefail

if [ -z "${KESTROM_BENCH_NS:-}" ]; then
  exec unshare --net env KESTROM_BENCH_NS=1 bash "$0" "$@"
fi
ip link set lo up

raiz="$(cd "$(dirname "$0")/.." && pwd)"
servidor="$raiz/build/kestrom-server"
RODADAS=3
SEGUNDOS=3
PORTA_NGINX=8080

for ferramenta in "$servidor" nginx wrk curl; do
  command -v "$ferramenta" >/dev/null || { echo "bench estado: falta $ferramenta (make bench instala)" >&2; exit 1; }
done

tmp="$(mktemp -d)"
pids=()
encerra() {
  local pid
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap encerra EXIT
trap 'exit 130' INT TERM

mkdir -p "$tmp/dados" "$tmp/nginx/www/api" "$tmp/nginx/tmp"
chmod 755 "$tmp"  # nginx's workers run as another user when started by root
"$servidor" --dados "$tmp/dados" --sem-anuncio --sem-navegador >"$tmp/servidor.log" 2>&1 &
pids+=("$!")
for _ in $(seq 50); do
  curl -s -o "$tmp/nginx/www/api/estado" --max-time 1 -H 'Host: 127.0.0.1:8787' http://127.0.0.1:8787/api/estado &&
    break
  sleep 0.1
done
[ -s "$tmp/nginx/www/api/estado" ] || { echo "bench estado: o kestrom não respondeu" >&2; cat "$tmp/servidor.log" >&2; exit 1; }

cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $tmp/nginx/tmp;
  proxy_temp_path $tmp/nginx/tmp;
  fastcgi_temp_path $tmp/nginx/tmp;
  uwsgi_temp_path $tmp/nginx/tmp;
  scgi_temp_path $tmp/nginx/tmp;
  server {
    listen 127.0.0.1:$PORTA_NGINX;
    root $tmp/nginx/www;
    default_type application/json;
  }
}
EOF
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/error.log" -g 'daemon off;' &
pids+=("$!")
for _ in $(seq 50); do curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$PORTA_NGINX/api/estado" && break; sleep 0.1; done

mediana() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
razao() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# "p50 in microseconds, requests per second" of one wrk run.
wrk_de() {  # url, connections
  timeout $((SEGUNDOS + 20)) wrk -t1 -c"$2" -d"${SEGUNDOS}s" --timeout 2s --latency -H 'Host: 127.0.0.1:8787' "$1" \
    >"$tmp/wrk.txt"
  if grep -qE 'Socket errors|Non-2xx' "$tmp/wrk.txt"; then
    echo "bench estado: wrk viu erros em $1:" >&2
    grep -E 'Socket errors|Non-2xx' "$tmp/wrk.txt" >&2
    exit 1
  fi
  awk '$1 == "50%" { v = $2 + 0; f = ($2 ~ /us$/) ? 1 : ($2 ~ /ms$/) ? 1000 : 1000000; p = v * f }
       $1 == "Requests/sec:" { r = $2 }
       END { printf "%.1f %.0f\n", p, r }' "$tmp/wrk.txt"
}

echo "bench estado: GET /api/estado ($(wc -c <"$tmp/nginx/www/api/estado") bytes), 1 thread de wrk, keep-alive"
echo "  (mediana de $RODADAS rodadas de $SEGUNDOS s)"
for conexoes in 1 16; do
  e_p=() e_r=() n_p=() n_r=() d_p=() d_r=()
  for _ in $(seq "$RODADAS"); do
    read -r p r < <(wrk_de "http://127.0.0.1:8787/api/estado" "$conexoes"); e_p+=("$p"); e_r+=("$r")
    read -r p r < <(wrk_de "http://127.0.0.1:$PORTA_NGINX/api/estado" "$conexoes"); n_p+=("$p"); n_r+=("$r")
    read -r p r < <(wrk_de "http://127.0.0.1:8787/__down?bytes=0" "$conexoes"); d_p+=("$p"); d_r+=("$r")
  done
  ep=$(printf '%s\n' "${e_p[@]}" | mediana); er=$(printf '%s\n' "${e_r[@]}" | mediana)
  np=$(printf '%s\n' "${n_p[@]}" | mediana); nr=$(printf '%s\n' "${n_r[@]}" | mediana)
  dp=$(printf '%s\n' "${d_p[@]}" | mediana); dr=$(printf '%s\n' "${d_r[@]}" | mediana)
  printf '  %2d conexões: kestrom /api/estado p50 %s us, %s pedidos/s\n' "$conexoes" "$ep" "$er"
  printf '               nginx, os mesmos bytes  p50 %s us, %s pedidos/s\n' "$np" "$nr"
  printf '               kestrom /__down?bytes=0 p50 %s us, %s pedidos/s\n' "$dp" "$dr"
  printf '               kestrom/nginx: p50 %s x, pedidos/s %s x; estado/sonda vazia: p50 %s x\n' \
    "$(razao "$ep" "$np")" "$(razao "$er" "$nr")" "$(razao "$ep" "$dp")"
done
