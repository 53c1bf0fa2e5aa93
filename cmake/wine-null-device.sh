#!/bin/sh
# Standard output on the null device takes blocks, as a file does: the echo
# lines of a pax file with many data lines reach /dev/null in a few large
# writes, not in one write each, and they are the same bytes that go into a
# file. The writes are those strace sees the Windows program make under Wine
# on a descriptor that stands for /dev/null.
# Usage: wine-null-device.sh EMULATOR EXE WORK_DIR
set -u
. "$(dirname "$0")/example-checks.sh"
emulator=$(absolute "$1") exe=$(absolute "$2") work=$(absolute "$3")
if ! command -v strace >/dev/null 2>&1; then
  echo "error: strace is missing; the writes to the null device cannot be counted" >&2
  exit 1
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

lines=100000
awk -v n=$lines 'BEGIN { for (i = 0; i < n; i++) printf "#%03d:1000\r\n", i % 1000 }' >many.pax
awk -v n=$lines 'BEGIN { for (i = 0; i < n; i++) printf "#%03d:1000:9\r\n", i % 1000 }' >expected.out
awk -v n=$lines 'BEGIN { printf "120\r\n"; for (i = 0; i < n; i++) printf "10000000\r\n"; printf "\r\n" }' \
  >expected.vok
echo_bytes=$(wc -c <expected.out)

failed=0
fail() {
  echo "$1" >&2
  failed=1
}

# Into a file: the bytes.
"$emulator" "$exe" many.pax 120 file.vok >file.out 2>file.err
status=$?
[ "$status" -eq 0 ] || fail "into a file: status $status, expected 0"
cmp -s expected.out file.out || fail "into a file: the echo lines differ"
cmp -s expected.vok file.vok || fail "into a file: the vok file differs"
[ -s file.err ] && fail "into a file: standard error is not empty"

# Onto the null device: the writes. (-y names the file behind each
# descriptor; a write that another thread's call cuts in two is still one
# line that begins "write(".)
strace -f -y -e trace=write -o trace.log "$emulator" "$exe" many.pax 120 null.vok >/dev/null 2>null.err
status=$?
[ "$status" -eq 0 ] || fail "onto the null device: status $status, expected 0"
cmp -s expected.vok null.vok || fail "onto the null device: the vok file differs"
[ -s null.err ] && fail "onto the null device: standard error is not empty"
writes=$(grep -c 'write([0-9]*</dev/null>' trace.log)
bytes=$(sed -n 's/.*write([0-9]*<\/dev\/null>, ".*"\.*, \([0-9][0-9]*\)[) ].*/\1/p' trace.log |
  awk '{ s += $1 } END { print s + 0 }')
# One write a line would be $lines writes; blocks of 4 KiB or more give at
# most a few hundred.
[ "$writes" -ge 1 ] && [ "$writes" -le $((lines / 100)) ] ||
  fail "onto the null device: $writes writes for $lines echo lines"
[ "$bytes" -eq "$echo_bytes" ] ||
  fail "onto the null device: $bytes bytes written, expected $echo_bytes"
[ "$failed" -eq 0 ] &&
  echo "$lines echo lines reach the null device in $writes writes of $bytes bytes in all"
exit "$failed"
