#!/usr/bin/env bash
# Start times of Kestrom-Server.exe (after `make windows`) under wine, on a
# stick folder: the first start (everything unpacked) and the second (every
# file only read back), each until the server has parsed its command line
# (-h: help, exit 0), against unzip writing and testing the same archive, and
# against the bare launcher image, which finds no archive and ends at once
# (no display: its box returns at once), as wine's own cost of a start. Root: it runs in a
# network namespace of its own, with the wineserver of a private prefix
# (made here once) started inside it.
set -euo pipefail
source "$(dirname "$0")/comum.bash"
isola_na_rede "$0" "$@"
exige lancador wine wineserver wineboot unzip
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

: >"$tmp/vazio" >"$tmp/primeira" >"$tmp/segunda" >"$tmp/unzip" >"$tmp/unzip-t"
for r in $(seq "$rodadas"); do
  mkdir "$tmp/p$r" "$tmp/u$r"
  cp "$exe" "$tmp/p$r/"
  ms wine "$imagem" >>"$tmp/vazio"
  ms wine "$tmp/p$r/Kestrom-Server.exe" -h >>"$tmp/primeira"
  ms wine "$tmp/p$r/Kestrom-Server.exe" -h >>"$tmp/segunda"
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
