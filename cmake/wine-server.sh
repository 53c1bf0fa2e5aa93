#!/bin/sh
# Starts (start) or stops (stop) the Wine server of the prefix in WINEPREFIX.
# With the server up before the first test and a prefix made once, each
# program started under Wine is quick; without it every start waits seconds.
set -u
if ! command -v wine >/dev/null 2>&1 || ! command -v wineserver >/dev/null 2>&1; then
  echo "error: Wine is not installed (wine and wineserver are needed to test the Windows build)" >&2
  exit 1
fi
: "${WINEPREFIX:?WINEPREFIX must name the prefix folder}"
export WINEPREFIX
WINEDEBUG=${WINEDEBUG:--all}
export WINEDEBUG
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot --init </dev/null >/dev/null 2>&1
    # wineboot's status says little; the prefix must exist now.
    if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
      echo "error: wine could not set up the prefix $WINEPREFIX" >&2
      exit 1
    fi
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1
    exit 0
    ;;
  *)
    echo "usage: wine-server.sh start|stop" >&2
    exit 2
    ;;
esac
