#!/bin/sh
# Runs a Windows program under Wine, quietly: no debug channels, and no
# debugger that would print a backtrace on standard output after a crash.
# The caller chooses the prefix (WINEPREFIX) and starts its server first.
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d
export WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
