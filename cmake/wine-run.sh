#!/bin/sh
# Runs a Windows program under Wine, quietly: no debug channels, and no
# debugger that would print a backtrace on standard output after a crash.
# The caller chooses the prefix (WINEPREFIX) and starts its server first.
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d
export WINEDEBUG WINEDLLOVERRIDES

# The signature and machine of a Windows program's PE header ("50 45 00 00"
# then 64 86 for x86-64, 4c 01 for x86), in hex; nothing for anything else.
pe_machine() {
  [ -f "$1" ] || return 0
  # shellcheck disable=SC2046 # the four bytes of the header's offset
  set -- "$1" $(od -An -tu1 -j60 -N4 "$1" 2>/dev/null)
  [ $# -eq 5 ] || return 0
  od -An -tx1 -j$(($2 + 256 * ($3 + 256 * ($4 + 256 * $5)))) -N6 "$1" 2>/dev/null | xargs
}

# The loader: for a 64-bit program, Wine's 64-bit one where the plain "wine"
# is the 32-bit one (as where both are installed). The 32-bit loader cannot
# load a 64-bit program into its own process: it runs start.exe, which starts
# the program as a second process and, when that start fails, says so on
# standard output, not standard error, and exits 1. The 64-bit loader loads
# the program into the process it starts: one start, and its failure Wine's.
loader=wine
if [ "$(pe_machine "${1:-}")" = "50 45 00 00 64 86" ]; then
  for wine64 in "$(command -v wine64 2>/dev/null)" /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
    if [ -n "$wine64" ] && [ -x "$wine64" ]; then
      loader=$wine64
      break
    fi
  done
fi

# Wine's processes run with their addresses as the executables ask, none
# chosen at random. Its 64-bit loader sits at 0x7d000000 and the system puts
# its heap at a random place up to 1 GiB above it; about one start in a
# thousand, that is where Wine must map the page it shares with the server
# (0x7ffe0000), and the process dies before the program runs, with status 1
# and nothing said ("failed to map the shared user data: c0000018" in Wine's
# error channel). setarch -R turns the randomness off for Wine and every
# process it starts; where the system does not allow it, Wine runs as it is.
fixed=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed="setarch $(uname -m) -R"
fi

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
  exec $fixed "$loader" "$@"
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
exec $fixed "$loader" "$launcher" "$closed" "$program" "$@"
