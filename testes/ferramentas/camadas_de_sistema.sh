#!/usr/bin/env bash
# The layer check over a small tree of its own: a header of a layer above
# and a system header outside plataforma/ and the files of a system are
# reported, each with its file and line; the rest passes.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/ferramentas" "$t/plataforma" "$t/servidor/canais"
cp "$raiz/ferramentas/camadas.txt" "$t/ferramentas/"
printf '#include <windows.h>\n#include <sys/socket.h>\n' >"$t/plataforma/soquete.cpp"
printf '#include <sys/socket.h>\n#include <ifaddrs.h>\n' >"$t/servidor/canais/eco_linux.cpp"
printf '#include <vector>\n#include <zlib.h>\n#include <nlohmann/json.hpp>\n#include "plataforma/soquete.h"\n' \
  >"$t/servidor/canais/bom.cpp"
printf '#include <string>\n#include <sys/socket.h>\n#include "servidor/api/estado.h"\n' >"$t/servidor/canais/ruim.h"
status=0
saida=$("$raiz/ferramentas/confere_camadas.sh" "$t") || status=$?
esperado="servidor/canais/ruim.h:3: a camada servidor/canais não pode incluir servidor/api/estado.h
servidor/canais/ruim.h:2: só a plataforma e os arquivos de um sistema incluem <sys/socket.h>"
if [ "$status" != 1 ] || [ "$saida" != "$esperado" ]; then
  printf 'esperava (status 1):\n%s\nveio (status %s):\n%s\n' "$esperado" "$status" "$saida"
  exit 1
fi
