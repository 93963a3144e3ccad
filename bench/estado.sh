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

# shellcheck source=bench/comum.bash
source "$(dirname "$0")/comum.bash"
isola_na_rede "$0" "$@"

raiz="$(cd "$(dirname "$0")/.." && pwd)"
servidor="$raiz/build/kestrom-server"
RODADAS=3
SEGUNDOS=3
PORTA_NGINX=8080

exige estado "$servidor" nginx wrk curl
inicia_temporarios

mkdir -p "$tmp/dados" "$tmp/nginx/www/api"
"$servidor" --dados "$tmp/dados" --sem-anuncio --sem-navegador >"$tmp/servidor.log" 2>&1 &
pids+=("$!")
for _ in $(seq 50); do
  curl -s -o "$tmp/nginx/www/api/estado" --max-time 1 -H 'Host: 127.0.0.1:8787' http://127.0.0.1:8787/api/estado &&
    break
  sleep 0.1
done
[ -s "$tmp/nginx/www/api/estado" ] || { echo "bench estado: o kestrom não respondeu" >&2; cat "$tmp/servidor.log" >&2; exit 1; }

nginx_temporario "$PORTA_NGINX" 1 '' 'default_type application/json;'
for _ in $(seq 50); do curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$PORTA_NGINX/api/estado" && break; sleep 0.1; done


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
