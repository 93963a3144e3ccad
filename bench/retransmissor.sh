#!/usr/bin/env bash
# The loss relay against coturn's turnserver, in one run and with one load
# client: two allocations bound to each other by channels, A sending
# ChannelData to B. Prints the relayed packets per second, the loss and the
# median one-packet latency of each server, then the ratios ours/coturn.
#
# Everything runs inside a network namespace made here (root needed), on a
# private address that exists only there. Needs `make build` first.
#   bench/retransmissor.sh [RODADAS] [PACOTES] [TAMANHO] [JANELA]
set -euo pipefail

rodadas="${1:-5}" pacotes="${2:-300000}" tamanho="${3:-100}" janela="${4:-64}"
raiz="$(cd "$(dirname "$0")/.." && pwd)"
obj="$raiz/build/obj"
ip_turn=10.62.0.1
ns="kbench$$"
tmp="$(mktemp -d)"
pids=()

limpa() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$tmp"
}
trap limpa EXIT

[ "$(id -u)" -eq 0 ] || { echo "precisa de root para criar o namespace de rede" >&2; exit 1; }
command -v turnserver >/dev/null || { echo "falta o turnserver (pacote coturn)" >&2; exit 1; }
[ -f "$obj/libkestrom_canais.a" ] || { echo "rode make build antes" >&2; exit 1; }

libs=("$obj/libkestrom_canais.a" "$obj/libkestrom_rede.a" "$obj/libplataforma.a" -lcrypto -lz -pthread)
for programa in anfitriao_do_retransmissor carga_turn; do
  c++ -std=c++20 -O2 -I"$raiz" "$raiz/bench/$programa.cpp" "${libs[@]}" -o "$tmp/$programa"
done

ip netns add "$ns"
ip netns exec "$ns" sh -c "ip link set lo up && ip link add v0 type veth peer name v1 &&
  ip addr add $ip_turn/24 dev v0 && ip link set v0 up && ip link set v1 up"
dentro() { ip netns exec "$ns" "$@"; }

dentro "$tmp/anfitriao_do_retransmissor" 3478 >"$tmp/nosso.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^senha ' "$tmp/nosso.log" && break; sleep 0.1; done
senha="$(awk '/^senha /{print $2}' "$tmp/nosso.log")"
[ -n "$senha" ] || { cat "$tmp/nosso.log" >&2; exit 1; }

# coturn on the same address, same credential, one relay thread like ours;
# and once more with its default threads, for reference.
coturn() {  # PORTA THREADS...
  local porta="$1"
  shift
  dentro turnserver -n --listening-ip="$ip_turn" --relay-ip="$ip_turn" --listening-port="$porta" \
    --lt-cred-mech --user="kestrom:$senha" --realm=kestrom --no-tls --no-dtls --no-cli \
    --userdb="$tmp/turndb.$porta" --pidfile="$tmp/turn.$porta.pid" --log-file="$tmp/turn.$porta.log" \
    --simple-log "$@" >/dev/null 2>&1 &
  pids+=($!)
}
coturn 3479 --relay-threads=1
coturn 3480

mede() {  # PORTA -> "pps perda p50"
  dentro "$tmp/carga_turn" "$ip_turn" "$1" kestrom "$senha" "$pacotes" "$tamanho" "$janela" |
    awk '{print $2, $4, $6}'
}
for porta in 3478 3479 3480; do  # wait until each answers
  for _ in $(seq 50); do mede "$porta" >/dev/null 2>&1 && break; sleep 0.2; done
done

declare -A nomes=([3478]="kestrom" [3479]="coturn-1" [3480]="coturn")
echo "rodada servidor pps perda% p50_us  (pacotes=$pacotes tamanho=$tamanho janela=$janela)"
for r in $(seq "$rodadas"); do
  for porta in 3478 3479 3480; do
    echo "$r ${nomes[$porta]} $(mede "$porta")" | tee -a "$tmp/medidas"
  done
done

mediana() {  # SERVIDOR COLUNA
  awk -v s="$1" -v c="$2" '$2 == s {print $c}' "$tmp/medidas" | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
echo
echo "medianas: servidor pps perda% p50_us"
for s in kestrom coturn-1 coturn; do echo "$s $(mediana "$s" 3) $(mediana "$s" 4) $(mediana "$s" 5)"; done
echo
awk -v a="$(mediana kestrom 3)" -v b="$(mediana coturn-1 3)" -v c="$(mediana coturn 3)" \
    -v la="$(mediana kestrom 5)" -v lb="$(mediana coturn-1 5)" -v lc="$(mediana coturn 5)" 'BEGIN {
  printf "pps kestrom/coturn-1 %.2f   kestrom/coturn %.2f\n", a / b, a / c
  printf "p50 kestrom/coturn-1 %.2f   kestrom/coturn %.2f\n", la / lb, la / lc
}'
