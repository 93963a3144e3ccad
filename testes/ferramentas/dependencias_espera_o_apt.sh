#!/usr/bin/env bash
# ferramentas/dependencias.sh while another install holds dpkg's lock: it
# waits and then installs once the lock is free, or, past its bound
# (KESTROM_ESPERA_DO_APT), ends with one clear line and installs nothing.
# apt-get, dpkg-query, sudo and systemctl stand in, so that this machine's
# apt is never run; the lock is held with flock, which apt's own fcntl locks
# do not see, so another install here is never held up.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
t="$(mktemp -d)"
segura=""
trap '[ -z "$segura" ] || kill "$segura" 2>/dev/null; rm -rf "$t"' EXIT
mkdir -p "$t/ferramentas" "$t/bin"
cp "$raiz/ferramentas/dependencias.sh" "$t/ferramentas/"
cat >"$t/bin/apt-get" <<'EOF'
#!/bin/sh
if kill -0 "$SEGURA" 2>/dev/null; then echo "apt-get com a trava presa" >>"$REGISTRO"; else echo "apt-get $1" >>"$REGISTRO"; fi
EOF
printf '#!/bin/sh\n' >"$t/bin/dpkg-query"  # nothing is installed
printf '#!/bin/sh\nexec "$@"\n' >"$t/bin/sudo"
printf '#!/bin/sh\n' >"$t/bin/systemctl"
chmod +x "$t/bin/"*
export PATH="$t/bin:$PATH" REGISTRO="$t/registro"

trava=/var/lib/dpkg/lock-frontend
# Holds the lock for $1 seconds, once /proc/locks shows it: the sleep
# itself holds it, so that ending it frees the lock.
segura_por() {
  (
    exec 9<"$trava" </dev/null >/dev/null 2>&1
    flock 9
    exec sleep "$1"
  ) &
  segura=$!
  export SEGURA=$segura
  for _ in $(seq 100); do
    grep -q ":$(stat -c %i "$trava") " /proc/locks && return 0
    sleep 0.05
  done
  echo "a trava não apareceu em /proc/locks"
  exit 1
}
falhou=0
confere() {  # what, expected, got
  [ "$2" = "$3" ] && return 0
  printf '%s:\n esperava: %s\n veio:     %s\n' "$1" "$2" "$3"
  falhou=1
}

# Freed within the bound: it waits, says so, then installs.
segura_por 3
: >"$REGISTRO"
status=0
KESTROM_ESPERA_DO_APT=30 "$t/ferramentas/dependencias.sh" 2>"$t/erro" || status=$?
confere "status" 0 "$status"
confere "apt" $'apt-get update\napt-get install' "$(cat "$REGISTRO")"
confere "aviso" "dependencias.sh: outra instalação segura $trava; esperando até 30 s." "$(cat "$t/erro")"

# Held past the bound: one line, and apt is never run.
segura_por 30
: >"$REGISTRO"
status=0
KESTROM_ESPERA_DO_APT=2 "$t/ferramentas/dependencias.sh" 2>"$t/erro" || status=$?
confere "status" 1 "$status"
confere "apt" "" "$(cat "$REGISTRO")"
confere "última linha" \
  "dependencias.sh: outra instalação segura $trava há 2 s; rode de novo quando ela terminar." \
  "$(tail -n 1 "$t/erro")"
exit $falhou
