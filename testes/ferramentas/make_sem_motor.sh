#!/usr/bin/env bash
# `make` in a fresh clone, without node_modules: it installs the engine
# before it configures, as `make run` does, and once it is there only
# configures and builds. npm and cmake stand in, writing down their calls.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
cp "$raiz/Makefile" "$raiz/package-lock.json" "$t/"
mkdir "$t/bin"
cat >"$t/bin/npm" <<'EOF'
#!/bin/sh
echo "npm $*" >>"$REGISTRO"
mkdir -p node_modules && touch node_modules/.package-lock.json
EOF
cat >"$t/bin/cmake" <<'EOF'
#!/bin/sh
[ -f node_modules/.package-lock.json ] && echo cmake >>"$REGISTRO" || echo "cmake sem o motor" >>"$REGISTRO"
EOF
chmod +x "$t/bin/npm" "$t/bin/cmake"
export PATH="$t/bin:$PATH" REGISTRO="$t/registro"
(cd "$t" && make --no-print-directory >/dev/null && make --no-print-directory >/dev/null)
esperado=$'npm ci --no-audit --no-fund\ncmake\ncmake\ncmake\ncmake'
if [ "$(cat "$t/registro")" != "$esperado" ]; then
  echo "esperava:"; echo "$esperado"; echo "veio:"; cat "$t/registro"
  exit 1
fi
