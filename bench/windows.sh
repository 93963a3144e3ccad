#!/usr/bin/env bash
# The Windows runtime library under wine against the native Linux build, in
# one run on loopback: download and upload throughput through the server
# that python313.dll hosts (the launcher's hand-over played by the test
# host, as in the tests) and through build/kestrom-server, and the resident
# size of each at rest. Prints ratios wine / native.
#
# Needs `make build` and `make windows` first. Runs in a network namespace of
# its own, where the wineserver (which owns wine's sockets) starts too; every
# step is bounded in time. Needs root.
set -euo pipefail

# shellcheck source=bench/comum.bash
source "$(dirname "$0")/comum.bash"
isola_na_rede "$0" "$@"

raiz="$(cd "$(dirname "$0")/.." && pwd)"
nativo="$raiz/build/kestrom-server"
hospedeiro="$raiz/build/obj-windows/testes/windows/hospedeiro_python313.exe"
desempacotada="$raiz/build/windows"
PY=/usr/bin/python3

RODADAS=5          # rounds, the two servers interleaved; each figure is the median
DESCIDA=250000000  # one download, at the default maxMb
SUBIDA=100000000   # one upload
REPOUSO=5          # seconds at rest before the resident size is read

exige windows "$nativo" "$hospedeiro" wine curl "$PY"
inicia_temporarios
export WINEDEBUG=-all
ao_encerrar() {
  [ -n "${prefixo:-}" ] && WINEPREFIX="$prefixo" wineserver -k 2>/dev/null || true
}

no_windows() { echo "Z:${1//\//\\}"; }

espera_porta() {  # port: until the server answers there, 60 s at most (wine starts slowly)
  for _ in $(seq 600); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/__down?bytes=0" && return 0
    sleep 0.1
  done
  echo "bench windows: nada responde na porta $1" >&2
  exit 1
}

mkdir -p "$tmp/nativo" "$tmp/wine/dados"
echo '{"portaHttp": 8801, "portaEco": 9101, "portaFonte": 9102, "turnPorta": 3501}' >"$tmp/nativo/servidor.json"
echo '{"portaHttp": 8802, "portaEco": 9201, "portaFonte": 9202, "turnPorta": 3502}' >"$tmp/wine/dados/servidor.json"
head -c "$SUBIDA" /dev/zero >"$tmp/subida"

"$nativo" --dados "$tmp/nativo" --sem-anuncio --sem-navegador >"$tmp/nativo.log" 2>&1 &
pid_nativo=$!
pids+=("$pid_nativo")

# A prefix of its own, booted here, so that its wineserver lives in this
# namespace.
prefixo="$tmp/prefixo"
WINEPREFIX="$prefixo" WINEDLLOVERRIDES="mscoree,mshtml=" timeout 120 wineboot -i >/dev/null 2>&1
DISPLAY= WINEPREFIX="$prefixo" wine "$hospedeiro" "$(no_windows "$desempacotada")" "$(no_windows "$tmp/wine")" \
  --dados "$(no_windows "$tmp/wine/dados")" --sem-anuncio --sem-navegador >"$tmp/wine.log" 2>&1 &
pids+=("$!")

espera_porta 8801
espera_porta 8802

# Bytes per second of one download, and of one upload (comum.bash).
descida() {
  timeout 120 curl -sS --max-time 100 -o /dev/null -w '%{http_code} %{size_download} %{speed_download}\n' \
    "http://127.0.0.1:$1/__down?bytes=$DESCIDA" |
    awk -v n="$DESCIDA" '$1 != 200 || $2 != n { print "bench windows: resposta " $1 " com " $2 " bytes" > "/dev/stderr"; exit 1 } { print $3 }'
}
subida() { subida_bps "$1" "$SUBIDA" "$tmp/subida"; }

gbit() { awk -v b="$1" 'BEGIN {printf "%5.2f Gbit/s", b * 8 / 1e9}'; }

# Resident kB of a process: the host .exe under wine's loader and this
# prefix's wineserver, found by the prefix in their environment.
rss_de() { awk '$1 == "VmRSS:" {print $2}' "/proc/$1/status"; }

echo "bench windows: nativo :8801, python313.dll sob o wine :8802 (127.0.0.1), $RODADAS rodadas alternadas"
sleep "$REPOUSO"
pid_wine="" pid_servidor_wine=""
for p in $(pgrep -f 'hospedeiro_python313.exe|wineserver'); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefixo" || continue
  case "$(tr '\0' ' ' <"/proc/$p/cmdline")" in
    *wineserver*) pid_servidor_wine=$p ;;
    *hospedeiro_python313.exe*) pid_wine=$p ;;
  esac
done
rss_nativo=$(rss_de "$pid_nativo")
rss_wine=$(rss_de "$pid_wine")
rss_wineserver=$(rss_de "$pid_servidor_wine")

dn=() dw=() sn=() sw=()
for _ in $(seq "$RODADAS"); do
  dn+=("$(descida 8801)")
  dw+=("$(descida 8802)")
  sn+=("$(subida 8801)")
  sw+=("$(subida 8802)")
done
m_dn=$(printf '%s\n' "${dn[@]}" | mediana) m_dw=$(printf '%s\n' "${dw[@]}" | mediana)
m_sn=$(printf '%s\n' "${sn[@]}" | mediana) m_sw=$(printf '%s\n' "${sw[@]}" | mediana)

echo "download ($((DESCIDA / 1000000)) MB):"
echo "  nativo            $(gbit "$m_dn")"
echo "  wine              $(gbit "$m_dw")   wine / nativo: $(razao "$m_dw" "$m_dn") x"
echo "upload ($((SUBIDA / 1000000)) MB):"
echo "  nativo            $(gbit "$m_sn")"
echo "  wine              $(gbit "$m_sw")   wine / nativo: $(razao "$m_sw" "$m_sn") x"
echo "memória residente em repouso:"
echo "  nativo            $rss_nativo kB"
echo "  wine              $rss_wine kB (o processo) + $rss_wineserver kB (o wineserver)   processo / nativo: $(razao "$rss_wine" "$rss_nativo") x"
