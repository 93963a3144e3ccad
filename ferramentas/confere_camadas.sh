#!/usr/bin/env bash
# The layers of ferramentas/camadas.txt may include only their own headers
# and those of the layers the map puts below them (CMakeLists.txt links the
# same map); system headers only in plataforma/ and in files named for their
# system. Each include out of place is reported with its file and line.
# Exits 1 when one is. The tree is the one given, or this one.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A PODE=()
portaveis=""
while read -r pasta alvo abaixo; do
  case "$pasta" in
    "" | "#"*) ;;
    "<"*) portaveis="$pasta $alvo $abaixo" ;;
    *) PODE[$pasta]="$pasta $abaixo" ;;
  esac
done <ferramentas/camadas.txt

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

  [ "$camada" = plataforma ] && continue
  # A standard C++ header has neither '.' nor '/' in its name.
  while IFS=: read -r arquivo linha texto; do
    [[ "$arquivo" =~ _(windows|linux|posix|mac)\.(h|cpp)$ ]] && continue
    incluido=$(sed -E 's/.*#include (<[^>]+>).*/\1/' <<<"$texto")
    [[ " $portaveis " == *" $incluido "* ]] && continue
    echo "$arquivo:$linha: só a plataforma e os arquivos de um sistema incluem $incluido"
    falhas=1
  done < <(grep -HnE '^\s*#\s*include <[^>]*[./][^>]*>' "$camada"/*.h "$camada"/*.cpp 2>/dev/null || true)
done
exit $falhas
