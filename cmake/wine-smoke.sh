#!/bin/sh
# Converts examples/morning.pax with the Windows executable under Wine and
# compares every byte: the vok file with examples/morning.vok, standard output
# with the echo lines, standard error with nothing. A program that fails to
# load under Wine ends with status 0 and no output, so the bytes decide.
# Usage: wine-smoke.sh EMULATOR EXE SOURCE_DIR WORK_DIR
set -u
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
emulator=$(absolute "$1") exe=$(absolute "$2") source_dir=$(absolute "$3") work=$(absolute "$4")
rm -rf "$work" && mkdir -p "$work" || exit 1
cp "$source_dir/examples/morning.pax" "$work/morning.pax" || exit 1
cd "$work" || exit 1

printf '#001:1000:9\r\n#002:12345678:13\r\n#003:a1b2:9\r\n#004:12:7\r\n#005:abcdefg:12\r\n#007:90a0b0c0:13\r\n' \
  >expected.out
: >expected.err

"$emulator" "$exe" morning.pax 120 morning.vok >actual.out 2>actual.err
status=$?

failed=0
check() {
  if ! cmp -s "$1" "$2"; then
    echo "mismatch: $3" >&2
    echo "expected:" >&2 && od -A d -t x1z "$1" >&2
    echo "actual:" >&2 && od -A d -t x1z "$2" >&2
    failed=1
  fi
}
[ "$status" -eq 0 ] || { echo "status $status, expected 0" >&2; failed=1; }
if [ -f morning.vok ]; then
  check "$source_dir/examples/morning.vok" morning.vok "vok file"
else
  echo "no vok file was written" >&2
  failed=1
fi
check expected.out actual.out "standard output"
check expected.err actual.err "standard error"
[ "$failed" -eq 0 ] && echo "morning.pax converts to the same bytes under Wine"
exit "$failed"
