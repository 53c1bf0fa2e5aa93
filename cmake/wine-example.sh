#!/bin/sh
# Converts examples/morning.pax with the Windows executable under Wine and
# compares every byte: the vok file with examples/morning.vok, standard output
# with the echo lines, standard error with nothing. A program that fails to
# load under Wine ends with status 0 and no output, so the bytes decide.
# Usage: wine-example.sh EMULATOR EXE SOURCE_DIR WORK_DIR
set -u
. "$(dirname "$0")/example-checks.sh"
emulator=$(absolute "$1") exe=$(absolute "$2") source_dir=$(absolute "$3") work=$(absolute "$4")
enter_example_folder "$source_dir" "$work"
: >expected.err

"$emulator" "$exe" morning.pax 120 morning.vok >actual.out 2>actual.err
status=$?

failed=0
[ "$status" -eq 0 ] || { echo "status $status, expected 0" >&2; failed=1; }
if [ -f morning.vok ]; then
  check_bytes "$source_dir/examples/morning.vok" morning.vok "vok file"
else
  echo "no vok file was written" >&2
  failed=1
fi
check_bytes expected.out actual.out "standard output"
check_bytes expected.err actual.err "standard error"
[ "$failed" -eq 0 ] && echo "morning.pax converts to the same bytes under Wine"
exit "$failed"
