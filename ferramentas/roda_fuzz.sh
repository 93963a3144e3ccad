#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over a scratch copy of its seeds,
# so the committed corpus never grows by itself. A crash fails the run.
set -euo pipefail
alvos="$1" sementes="$2" segundos="$3"
for alvo in "$alvos"/*_fuzz; do
  [ -x "$alvo" ] || continue
  nome="$(basename "$alvo")"
  trabalho="$(mktemp -d)"
  trap 'rm -rf "$trabalho"' EXIT
  [ -d "$sementes/$nome" ] && cp -r "$sementes/$nome/." "$trabalho/"
  echo "fuzz $nome: ${segundos}s"
  "$alvo" -max_total_time="$segundos" -print_final_stats=0 "$trabalho" 2>&1 | tail -n 3
  rm -rf "$trabalho"
done
