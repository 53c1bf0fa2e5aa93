#!/bin/sh
# Runs a Windows program under Wine, quietly: no debug channels, and no
# debugger that would print a backtrace on standard output after a crash.
# The caller chooses the prefix (WINEPREFIX) and starts its server first.
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d
export WINEDEBUG WINEDLLOVERRIDES

# A standard descriptor that is closed here must be a closed standard handle
# for the program, but Wine does not make it one: its start-up opens its
# working folder and its socket to the Wine server on the lowest free
# descriptors, then makes descriptors 0, 1 and 2 the program's standard
# handles, whatever they are by then. With 0 and 1 closed the program would
# read a folder and write into the server's socket, which breaks Wine's
# protocol: the server ends the process, Wine exits 0 or 1 at once, and a
# file the program was writing is cut short. So Wine gets /dev/null on those
# descriptors, and the program is started by closed_handles.exe (named by
# PAX2VOK_WINE_CLOSED_HANDLES), which starts it without those handles, as a
# Windows parent that closed them would.
closed=""
for fd in 0 1 2; do
  [ -h "/proc/$$/fd/$fd" ] || closed=$closed$fd
done
if [ -z "$closed" ]; then
  exec wine "$@"
fi
launcher=${PAX2VOK_WINE_CLOSED_HANDLES:-}
if [ -z "$launcher" ] || [ ! -f "$launcher" ]; then
  if [ -h "/proc/$$/fd/2" ]; then
    echo "error: standard descriptors $closed are closed; under Wine the program sees them closed" \
      "only when started by closed_handles.exe, which PAX2VOK_WINE_CLOSED_HANDLES must name" >&2
  fi
  exit 125
fi
case $closed in *0*) exec </dev/null ;; esac
case $closed in *1*) exec >/dev/null ;; esac
case $closed in *2*) exec 2>/dev/null ;; esac
# The program is started by Windows there, so its name is a Windows one;
# drive Z: is the root of this file system.
program=$1
shift
case $program in
  /*) program="Z:$(printf '%s' "$program" | tr / '\\')" ;;
esac
exec wine "$launcher" "$closed" "$program" "$@"
