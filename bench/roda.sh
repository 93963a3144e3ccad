#!/usr/bin/env bash
# Runs every benchmark program of the build against its reference tools,
# which the `--bench` list installs. Benchmarks print ratios; they assert
# nothing.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/ferramentas/dependencias.sh" --bench
for programa in "$raiz"/build/obj/bench/*_bench; do
  [ -x "$programa" ] || continue
  echo "== $(basename "$programa")"
  "$programa"
done
