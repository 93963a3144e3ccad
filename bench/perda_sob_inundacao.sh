#!/usr/bin/env bash
# Loss seen by a real TURN client (python3-aioice) through our relay and
# through coturn side by side, while a flood of malformed datagrams hits the
# relay's listener: the flood must not become loss that the network never
# had. Rounds alternate between the two servers. Runs in a network
# namespace of its own (root), with a private address that exists only
# there. Bounded: RODADAS rounds of PACOTES packets each.
#   KESTROM_EXECUTAVEL  the server to measure (default build/kestrom-server)
#   PACOTES TAXA INUNDACAO RODADAS  the load (defaults 20000 5000 100000 3)
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
source "$aqui/comum.bash"
isola_na_rede "$0" "$@"
exige perda_sob_inundacao turnserver curl /usr/bin/python3
/usr/bin/python3 -c 'import aioice' 2>/dev/null || { echo "bench perda_sob_inundacao: falta python3-aioice" >&2; exit 1; }
inicia_temporarios

executavel="${KESTROM_EXECUTAVEL:-$aqui/../build/kestrom-server}"
pacotes="${PACOTES:-20000}" taxa="${TAXA:-5000}" inundacao="${INUNDACAO:-100000}" rodadas="${RODADAS:-3}"
ip=10.63.0.1
ip link add v0 type veth peer name v1
ip addr add "$ip/24" dev v0
ip link set v0 up
ip link set v1 up

mkdir -p "$tmp/dados"
"$executavel" --dados "$tmp/dados" --sem-anuncio --sem-navegador >"$tmp/servidor.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  turn="$(curl -sf "http://$ip:8787/api/turn" 2>/dev/null)" && break
  sleep 0.1
done
senha="$(printf '%s' "$turn" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["senha"])')"

mkdir -p "$tmp/coturn"
turnserver -n --listening-ip="$ip" --relay-ip="$ip" --listening-port=3479 --lt-cred-mech \
  --user="kestrom:$senha" --realm=kestrom --no-tls --no-dtls --no-cli --userdb="$tmp/coturn/db" \
  --pidfile="$tmp/coturn/pid" --log-file="$tmp/coturn/log" --simple-log >/dev/null 2>&1 &
pids+=($!)
sleep 1

echo "aioice, $pacotes pacotes de 100 bytes a $taxa/s, sob $inundacao datagramas malformados/s no ouvinte"
for r in $(seq "$rodadas"); do
  for servidor in nosso:3478 coturn:3479; do
    printf '%-7s rodada %d: ' "${servidor%%:*}" "$r"
    /usr/bin/python3 "$aqui/perda_aioice.py" "$ip" "${servidor##*:}" kestrom "$senha" \
      "$pacotes" "$taxa" "$inundacao"
  done
done
echo "ouvintes ao fim (ss): sockets, buffer de recepção em vigor, datagramas descartados pelo sistema"
ss -uanm | awk -v ip="$ip" '
  $4 ~ "^" ip ":(3478|3479)$" { porta = $4; next }
  porta != "" && match($0, /rb[0-9]+/) {
    rb[porta] = substr($0, RSTART + 2, RLENGTH - 2)
    match($0, /d[0-9]+\)/); d[porta] += substr($0, RSTART + 1, RLENGTH - 2); n[porta]++; porta = ""
  }
  END { for (p in n) printf "  %s: %d socket(s), rb %d, descartados %d\n", p, n[p], rb[p], d[p] }'
