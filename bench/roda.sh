#!/usr/bin/env bash
# Runs every benchmark of this folder in turn; fails if any of them failed.
set -uo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
falhas=0
for b in "$aqui"/*.sh; do
  [ "$(basename "$b")" = "roda.sh" ] && continue
  echo "== $(basename "$b" .sh)"
  bash "$b" || { echo "bench $(basename "$b" .sh): FALHOU"; falhas=$((falhas + 1)); }
  echo
done
[ "$falhas" -eq 0 ]
