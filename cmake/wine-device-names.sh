#!/bin/sh
# Vok files named after Windows devices, under Wine: nul.vok, aux.vok and
# com1.vok (in any case) are devices, so no such file may appear. nul.vok
# must end with status 0 and write the echo lines; a serial port may be
# missing, so aux.vok and com1.vok may instead give "vok file open error".
# Usage: wine-device-names.sh EMULATOR EXE SOURCE_DIR WORK_DIR
set -u
. "$(dirname "$0")/example-checks.sh"
emulator=$(absolute "$1") exe=$(absolute "$2") source_dir=$(absolute "$3") work=$(absolute "$4")
enter_example_folder "$source_dir" "$work"
failed=0
for name in nul.vok NUL.VOK aux.vok com1.vok Com1.Vok; do
  "$emulator" "$exe" morning.pax 120 "$name" >out 2>err
  status=$?
  made=$(find . -maxdepth 1 -iname "$name" | head -n 1)
  if [ -n "$made" ]; then
    echo "error: $name made a file $made" >&2
    failed=1
  fi
  is_null=no
  case $name in [nN][uU][lL].*) is_null=yes ;; esac
  if [ "$status" -eq 0 ]; then
    check_bytes expected.out out "$name: standard output"
  elif [ "$status" -eq 1 ] && [ "$is_null" = no ] &&
    [ "$(cat err)" = "$(printf 'vok file open error\r')" ]; then
    :
  else
    echo "error: $name: status $status ($(cat err))" >&2
    failed=1
  fi
  echo "$name: status $status"
done
[ "$failed" -eq 0 ] && echo "no file was made for any of them"
exit "$failed"
