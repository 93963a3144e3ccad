#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over a scratch copy of its seeds,
# so the committed corpus never grows by itself, with the target's
# dictionary (<name>.dict in the dictionaries folder, by default beside the
# seeds' folder) where it has one; as many targets at once as there are
# processors (or the fifth argument). A crash fails the run and shows the
# fuzzer's report.
set -euo pipefail
alvos="$1" sementes="$2" segundos="$3"
dicionarios="${4:-$(dirname "$sementes")/dicionarios}"
paralelos="${5:-$(nproc)}"
trabalho="$(mktemp -d)"
trap 'rm -rf "$trabalho"' EXIT

# One target in a folder of its own; its verdict is the file "ok" there.
roda() {
  local alvo="$1" nome pasta
  nome="$(basename "$alvo")"
  pasta="$trabalho/$nome"
  mkdir -p "$pasta/corpus"
  [ -d "$sementes/$nome" ] && cp -r "$sementes/$nome/." "$pasta/corpus/"
  local dicionario=()
  [ -f "$dicionarios/$nome.dict" ] && dicionario=(-dict="$dicionarios/$nome.dict")
  if "$alvo" -max_total_time="$segundos" -print_final_stats=0 -artifact_prefix="$pasta/" \
       "${dicionario[@]}" "$pasta/corpus" >"$pasta/log" 2>&1; then
    touch "$pasta/ok"
  fi
}

nomes=()
for alvo in "$alvos"/*_fuzz; do
  [ -x "$alvo" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$paralelos" ]; do wait -n || true; done
  nomes+=("$(basename "$alvo")")
  roda "$alvo" &
done
wait

falhou=0
for nome in "${nomes[@]}"; do
  if [ -f "$trabalho/$nome/ok" ]; then
    echo "fuzz $nome: $(grep -E '^Done' "$trabalho/$nome/log" || echo ok)"
  else
    tail -n 60 "$trabalho/$nome/log"
    echo "fuzz $nome: FALHOU"
    falhou=1
  fi
done
exit "$falhou"
