#!/bin/sh
# Runs a cross-built Windows program under wine for the tests:
#   wine_de_teste.sh BASE PROGRAM [ARGS...]
# with a wine prefix of its own, copied by hard links from a master prefix
# that the first run under BASE makes (`wineboot -i`, once; later runs wait
# for it). The wineserver owns wine's sockets, so it must start in the
# program's network namespace: each run gets a fresh prefix, hence a fresh
# wineserver, which ends with the program. Without KESTROM_WINE_AQUI=1 the
# program gets a network namespace of its own with only loopback; with it,
# the caller has put it in one already (ip netns exec). No display: a
# message box returns at once instead of waiting for a click.
set -eu
base=$1
shift
mkdir -p "$base"
mestre="$base/mestre"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

(
  flock 9
  if [ ! -f "$mestre/.pronto" ]; then
    rm -rf "$mestre"
    unshare --net sh -c 'WINEPREFIX="$1" wineboot -i && WINEPREFIX="$1" wineserver -w' sh "$mestre" \
      >"$base/wineboot.log" 2>&1
    touch "$mestre/.pronto"
  fi
) 9>"$base/.trava"

# Hard links for the system files, which wine only reads; the registry,
# which the wineserver rewrites in place, is copied.
prefixo=$(mktemp -d "$base/prefixo-XXXXXX")
cp -al "$mestre/." "$prefixo/"
cp --remove-destination "$mestre"/*.reg "$prefixo/"
# The prefix goes only once its wineserver is gone: a new prefix may get the
# same inode, and wine finds a prefix's wineserver by its inode.
trap 'WINEPREFIX="$prefixo" wineserver -k 2>/dev/null; WINEPREFIX="$prefixo" wineserver -w 2>/dev/null; rm -rf "$prefixo"' EXIT

roda() {
  WINEPREFIX="$prefixo" wine "$@"
}
if [ "${KESTROM_WINE_AQUI:-0}" = 1 ]; then
  status=0
  roda "$@" || status=$?
else
  status=0
  unshare --net sh -c 'ip link set lo up && WINEPREFIX="$0" exec wine "$@"' "$prefixo" "$@" || status=$?
fi
exit $status
