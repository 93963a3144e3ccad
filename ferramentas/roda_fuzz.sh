#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over a scratch copy of its seeds,
# so the committed corpus never grows by itself, with the target's
# dictionary (<name>.dict in the dictionaries folder, by default beside the
# seeds' folder) where it has one. A crash fails the run and shows the
# fuzzer's report.
set -euo pipefail
alvos="$1" sementes="$2" segundos="$3"
dicionarios="${4:-$(dirname "$sementes")/dicionarios}"
trabalho="$(mktemp -d)"
trap 'rm -rf "$trabalho"' EXIT
for alvo in "$alvos"/*_fuzz; do
  [ -x "$alvo" ] || continue
  nome="$(basename "$alvo")"
  rm -rf "$trabalho/corpus" && mkdir -p "$trabalho/corpus"
  [ -d "$sementes/$nome" ] && cp -r "$sementes/$nome/." "$trabalho/corpus/"
  dicionario=()
  [ -f "$dicionarios/$nome.dict" ] && dicionario=(-dict="$dicionarios/$nome.dict")
  if "$alvo" -max_total_time="$segundos" -print_final_stats=0 -artifact_prefix="$trabalho/" \
       "${dicionario[@]}" "$trabalho/corpus" >"$trabalho/log" 2>&1; then
    echo "fuzz $nome: $(grep -E '^Done' "$trabalho/log" || echo ok)"
  else
    tail -n 60 "$trabalho/log"
    echo "fuzz $nome: FALHOU"
    exit 1
  fi
done
