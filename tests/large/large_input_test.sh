#!/usr/bin/env bash
# Converts a pax file of more than 4 GiB, made on the fly through a FIFO, and
# checks the counts: the echo lines and their bytes (counted as they stream
# past, never stored), the vok file's size by d + 4 + 2N + 8R, and its bytes.
# usage: large_input_test.sh PAX2VOK PAX_GENERATOR [BLOCKS]
set -euo pipefail
exe=$1
generator=$2
# 69632 blocks of 64 KiB: 4.25 GiB, past 2^32 bytes.
blocks=${3:-69632}
tempo=120

work=$(mktemp -d)
generator_pid=
cleanup() {
    if [[ -n $generator_pid ]]; then
        kill "$generator_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

read -r lines rows_with_cells echo_bytes pax_bytes < <("$generator" counts "$blocks")
echo "pax file: $pax_bytes bytes, $lines data lines, $rows_with_cells rows with cells"

mkfifo "$work/big.pax"
"$generator" pax "$blocks" >"$work/big.pax" &
generator_pid=$!

set +e
"$exe" "$work/big.pax" "$tempo" "$work/big.vok" 2>"$work/stderr" | wc -l -c >"$work/counted"
status=${PIPESTATUS[0]}
# A converter that never opened the FIFO leaves the generator waiting in its
# open: give it a moment, then stop it (its status then tells).
if kill -0 "$generator_pid" 2>/dev/null; then
    sleep 1
    kill "$generator_pid" 2>/dev/null
fi
wait "$generator_pid"
generator_status=$?
generator_pid=
set -e

fail=0
check() {
    if [[ $2 != "$3" ]]; then
        echo "FAIL: $1: expected $3, got $2"
        fail=1
    else
        echo "ok: $1: $2"
    fi
}
check "exit status" "$status" 0
check "generator status" "$generator_status" 0
check "standard error" "$(od -An -c "$work/stderr")" ""
read -r echo_lines echo_counted <"$work/counted"
check "echo lines" "$echo_lines" "$lines"
check "echo bytes" "$echo_counted" "$echo_bytes"
vok_size=$(stat -c %s "$work/big.vok" 2>/dev/null || echo "no vok file")
check "vok size (d + 4 + 2N + 8R)" "$vok_size" $((${#tempo} + 4 + 2 * lines + 8 * rows_with_cells))
if "$generator" vok "$blocks" "$tempo" | cmp - "$work/big.vok"; then
    echo "ok: vok bytes"
else
    echo "FAIL: vok bytes differ"
    fail=1
fi
exit "$fail"
