#!/usr/bin/env bash
# Start times of Kestrom-Server.exe (after `make windows`) under wine, on a
# stick folder: the first start (everything unpacked) and the second (every
# file only read back), each until the server has parsed its command line
# (-h: help, exit 0) and until it answers /api/estado (then it is shut down
# through the API), against unzip writing and testing the same archive, and
# against the bare launcher image, which finds no archive and ends at once
# (no display: its box returns at once), as wine's own cost of a start. Root: it runs in a
# network namespace of its own, with the wineserver of a private prefix
# (made here once) started inside it.
set -euo pipefail
source "$(dirname "$0")/comum.bash"
isola_na_rede "$0" "$@"
exige lancador wine wineserver wineboot unzip curl
raiz="$(cd "$(dirname "$0")/.." && pwd)"
exe="$raiz/build/windows/Kestrom-Server.exe"
imagem="$raiz/build/obj-windows/lancador/lancador.exe"
[ -f "$exe" ] && [ -f "$imagem" ] || { echo "bench lancador: falta $exe (make windows)" >&2; exit 1; }
rodadas="${RODADAS:-7}"

export WINEPREFIX="$raiz/build/bench/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
inicia_temporarios
ao_encerrar() { wineserver -k 2>/dev/null || true; }
wineserver -k 2>/dev/null || true
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { mkdir -p "$WINEPREFIX"; wineboot -i >/dev/null 2>&1; wineserver -w; }
wineserver -p
wine "$imagem" >/dev/null 2>&1 || true  # the prefix's services up before the first figure

ms() {  # command...: its wall time in milliseconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true  # the bare image ends with status 1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

# Milliseconds until the server started from stick $1 answers (at most 60 s).
ate_responder() {
  local t0 t1 i pid
  t0=$(date +%s%N)
  wine "$1/Kestrom-Server.exe" --sem-navegador --dados "Z:${1//\//\\}\\dados" >/dev/null 2>&1 &
  pid=$!
  for i in $(seq 6000); do
    curl -s -f -m 1 -o /dev/null http://127.0.0.1:8787/api/estado && break
    sleep 0.01
  done
  t1=$(date +%s%N)
  curl -s -f -m 2 -o /dev/null -X DELETE http://127.0.0.1:8787/api/servidor
  timeout 30 tail --pid="$pid" -f /dev/null
  echo $(((t1 - t0) / 1000000))
}

for f in vazio primeira segunda unzip unzip-t primeira-api segunda-api; do : >"$tmp/$f"; done
for r in $(seq "$rodadas"); do
  mkdir "$tmp/p$r" "$tmp/s$r" "$tmp/u$r"
  cp "$exe" "$tmp/p$r/"
  cp "$exe" "$tmp/s$r/"
  ms wine "$imagem" >>"$tmp/vazio"
  ms wine "$tmp/p$r/Kestrom-Server.exe" -h >>"$tmp/primeira"
  ms wine "$tmp/p$r/Kestrom-Server.exe" -h >>"$tmp/segunda"
  ate_responder "$tmp/s$r" >>"$tmp/primeira-api"
  ate_responder "$tmp/s$r" >>"$tmp/segunda-api"
  ms unzip -q -o "$exe" -d "$tmp/u$r" >>"$tmp/unzip"
  ms unzip -tq "$exe" >>"$tmp/unzip-t"
done

vazio=$(mediana <"$tmp/vazio")
primeira=$(mediana <"$tmp/primeira")
segunda=$(mediana <"$tmp/segunda")
unzip_x=$(mediana <"$tmp/unzip")
unzip_t=$(mediana <"$tmp/unzip-t")
tamanho=$(stat -c %s "$exe")
pacote=$((tamanho - $(stat -c %s "$imagem")))
entradas=$(unzip -Z1 "$exe" | wc -l)
echo "Kestrom-Server.exe: $tamanho bytes; pacote anexado: $pacote bytes em $entradas arquivos"
echo "medianas de $rodadas rodadas (ms):"
echo "  a imagem sem pacote (falha na hora): $vazio"
echo "  primeira partida até o servidor (-h): $primeira; unzip -o do mesmo pacote: $unzip_x"
echo "  segunda partida (só lê): $segunda; unzip -t do mesmo pacote: $unzip_t"
echo "  além da imagem sem pacote: primeira $((primeira - vazio)), segunda $((segunda - vazio))"
echo "  segunda / primeira: $(razao "$segunda" "$primeira")"
echo "  até responder /api/estado: primeira $(mediana <"$tmp/primeira-api"), segunda $(mediana <"$tmp/segunda-api")"
