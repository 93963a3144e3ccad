#!/usr/bin/env bash
# Runs every benchmark against its reference tools, which `make bench`
# installs first (the `--bench` list): each benchmark program of the build,
# then every script of this folder. Benchmarks print ratios; they assert
# nothing, but one that cannot run fails the whole run.
set -uo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
falhas=0
roda() {  # name, command...
  echo "== $1"
  "${@:2}" || { echo "bench $1: FALHOU"; falhas=$((falhas + 1)); }
}
for programa in "$raiz"/build/obj/bench/*_bench; do
  [ -x "$programa" ] && roda "$(basename "$programa")" "$programa"
done
for script in "$raiz"/bench/*.sh; do
  [ "$(basename "$script")" = "roda.sh" ] || roda "$(basename "$script" .sh)" bash "$script"
done
[ "$falhas" -eq 0 ]
