#!/bin/sh
# Keeps one Wine server up for the end-to-end tests, so that each Wine start
# costs a fraction of a second instead of seconds.
#   wine_server.sh start WINE64 WINESERVER PREFIX   create the prefix if needed, start the server
#   wine_server.sh stop  WINE64 WINESERVER PREFIX   stop the server
set -u
action=$1 wine64=$2 wineserver=$3
WINEPREFIX=$4
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
unset DISPLAY WAYLAND_DISPLAY

case $action in
start)
  mkdir -p "$WINEPREFIX" || exit 1
  # A server left from an earlier run may lack the long persistence.
  "$wineserver" -k </dev/null >/dev/null 2>&1
  "$wineserver" -w </dev/null >/dev/null 2>&1
  # The server detaches; a caller that waited for its output would hang.
  "$wineserver" -p 120 </dev/null >/dev/null 2>&1 || exit 1
  # The first start creates the prefix (seconds); later ones only update it.
  # A fixed address-space layout, as the harness gives every Wine process.
  setarch "$(uname -m)" -R "$wine64" wineboot -i </dev/null >"$WINEPREFIX/../wineboot.log" 2>&1 || {
    cat "$WINEPREFIX/../wineboot.log"
    exit 1
  }
  ;;
stop)
  "$wineserver" -k </dev/null >/dev/null 2>&1
  exit 0
  ;;
*)
  echo "usage: $0 start|stop WINE64 WINESERVER PREFIX" >&2
  exit 2
  ;;
esac
