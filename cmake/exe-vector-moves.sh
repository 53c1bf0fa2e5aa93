#!/bin/sh
# Disassembles a Windows executable and fails on any vector move that needs
# an aligned address and touches memory (movaps, movapd, movdqa and their VEX
# and EVEX forms, and the non-temporal moves, which have no unaligned form),
# and on any aligned move of a 32-byte register at all. Windows aligns the
# stack to 16 bytes at most, and GCC for Windows does not realign it for
# 32-byte spills: such a move faults on the first misaligned address.
# Usage: exe-vector-moves.sh OBJDUMP EXE WAY
# The last argument names the best way the exe must hold: with avx2 its
# disassembly must show 32-byte registers, so that a build without the AVX2
# way cannot pass for a clean one; any other (or -) asks for none.
set -u
objdump=$1 exe=$2 expected=$3
listing=$(mktemp) || exit 1
trap 'rm -f "$listing"' EXIT
"$objdump" -d --no-show-raw-insn "$exe" >"$listing" || { echo "error: $objdump cannot read $exe" >&2; exit 1; }

# Each offending instruction with the function it stands in.
offending=$(awk '
  /^[0-9a-f]+ <.*>:$/ { function_name = substr($2, 2, length($2) - 3); next }
  {
    line = $0
    sub(/^[ \t]*[0-9a-f]+:[ \t]*/, "", line)
    split(line, part, /[ \t]+/)
    mnemonic = part[1]
    aligned = mnemonic ~ /^v?mov(aps|apd|dqa|dqa32|dqa64)$/
    non_temporal = mnemonic ~ /^v?movnt/
    memory = line ~ /\(/
    wide = line ~ /%[yz]mm/
    if ((aligned && (memory || wide)) || non_temporal) {
      print function_name ": " line
    }
  }' "$listing")
if [ -n "$offending" ]; then
  echo "error: $exe holds vector moves that fault on a misaligned address:" >&2
  printf '%s\n' "$offending" >&2
  exit 1
fi

wide_instructions=$(grep -c '%ymm' "$listing")
case $expected in
  avx2)
    if [ "$wide_instructions" -eq 0 ]; then
      echo "error: $exe holds no AVX2 code (no instruction names a 32-byte register)" >&2
      exit 1
    fi
    ;;
  "")
    echo "usage: exe-vector-moves.sh OBJDUMP EXE WAY" >&2
    exit 2
    ;;
  *) ;;
esac
echo "$(basename "$exe"): $wide_instructions instructions on 32-byte registers; no aligned vector move" \
  "touches memory, none moves a 32-byte register"
