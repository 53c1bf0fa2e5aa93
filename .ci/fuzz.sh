#!/usr/bin/env bash
# CI: builds the fuzzer ("fuzz" preset: build/fuzz) and runs it from the
# committed corpus for FUZZ_SECONDS (120) on FUZZ_JOBS processes (half the
# cores, at least 1 and at most 8: the other checks run beside it). Any
# finding (a difference from the model, a sanitizer report, a crash, a leak,
# a timeout) fails the step; its input is printed.
source "$(dirname "$0")/common.sh"

ci_install fuzz

cmake --workflow --preset fuzz

root=$(pwd)
seconds=${FUZZ_SECONDS:-120}
cores=$(nproc)
half=$((cores / 2 > 1 ? cores / 2 : 1))
jobs=${FUZZ_JOBS:-$((half < 8 ? half : 8))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"

# New inputs go to the scratch corpus; fuzz/corpus is only read.
status=0
(cd "$work" && "$root/build/fuzz/fuzz/conversion_fuzzer" \
  -dict="$root/fuzz/pax.dict" -max_total_time="$seconds" -timeout=10 \
  -jobs="$jobs" -workers="$jobs" -artifact_prefix="$work/findings/" \
  "$work/corpus" "$root/fuzz/corpus" >"$work/fuzz.log" 2>&1) || status=$?

findings=$(find "$work/findings" -type f | wc -l)
runs=$(cat "$work"/fuzz-*.log 2>/dev/null | grep -o '^Done [0-9]* runs' | awk '{s += $2} END {print s + 0}')
echo "fuzzed ${seconds}s on $jobs processes: $runs runs, $findings findings, status $status"
if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
  for log in "$work"/fuzz-*.log; do
    if grep -q -E 'ERROR|differs|deadly signal' "$log"; then
      grep -E -A40 'differs from the model|ERROR:' "$log" | head -80
    fi
  done
  for finding in "$work"/findings/*; do
    [ -f "$finding" ] || continue
    echo "-- $(basename "$finding") (add it to fuzz/corpus/ with the fix):"
    od -A x -t x1z "$finding" | head -40
  done
  exit 1
fi
