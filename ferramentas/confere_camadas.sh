#!/usr/bin/env bash
# The layers may include only their own headers and those of the layers
# below them (the libraries of CMakeLists.txt link the same way); a header of
# a layer above is reported with its file and line. Exits 1 when one is.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A PODE=(
  [plataforma]="plataforma"
  [bandeja]="plataforma bandeja"
  [servidor/http]="plataforma servidor/http"
  [servidor/config]="plataforma servidor/config"
  [servidor/api]="plataforma servidor/config servidor/api"
  [servidor/rede]="plataforma servidor/rede"
  [servidor/qr]="plataforma servidor/qr"
  [servidor/canais]="plataforma servidor/rede servidor/canais"
  [servidor/partida]="plataforma servidor/config servidor/rede bandeja servidor/partida"
)

falhas=0
for camada in "${!PODE[@]}"; do
  while IFS=: read -r arquivo linha texto; do
    incluido=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$texto")
    pasta=$(dirname "$incluido")
    ok=0
    for p in ${PODE[$camada]}; do [ "$pasta" = "$p" ] && ok=1; done
    if [ $ok = 0 ]; then
      echo "$arquivo:$linha: a camada $camada não pode incluir $incluido"
      falhas=1
    fi
  done < <(grep -Hn '^#include "' "$camada"/*.h "$camada"/*.cpp 2>/dev/null || true)
done
exit $falhas
