#!/usr/bin/env bash
# Times pax2vok.wasm under Node's WASI against the native build of the same
# plain C++ way (-DPAX2VOK_PORTABLE=ON), side by side in one run of
# bench/run.sh on its pax files: the WebAssembly build is its pax2vok (--exe,
# through a two-line script that starts it as cmake/wasi-run.mjs does), the
# native one its baseline, so that "x base" is the cost of WebAssembly and of
# Node's WASI on the same code. A figure, not a target: nothing here passes
# or fails on it. A "node start" line first shows what a start of Node and
# of the module costs alone (an empty pax file), which every run of the
# WebAssembly build pays.
#
#   bench/wasm.sh [SIZE_MB] [bench/run.sh options]
#
#   SIZE_MB   size of each timed file, in 10^6 bytes (default 128)
#
# The kinds are mixed, dense and sparse unless --kinds says otherwise; the
# memory check converts a 16 MB file (--rss-sizes), and --lean leaves the
# plain converter and cat out. Needs what the wasm preset needs (clang-14,
# lld-14, wasi-libc, libc++ and libc++abi for wasm32) and Node 20; the builds
# go to build/bench-wasm and build/bench-portable, the data is bench/run.sh's
# (build/bench/data).
set -euo pipefail

size_mb=128
pass=()
kinds_given=0
while [ $# -gt 0 ]; do
    case "$1" in
        -h | --help)
            sed -n '2,/build\/bench\/data/p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        --kinds) kinds_given=1; pass+=("$1" "$2"); shift 2 ;;
        --*) pass+=("$1"); [ $# -gt 1 ] && [ "${2#--}" = "$2" ] && { pass+=("$2"); shift; }; shift ;;
        *) size_mb="$1"; shift ;;
    esac
done
[ "$kinds_given" = 1 ] || pass+=(--kinds "mixed dense sparse")

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-8}"
wasm_build="$root/build/bench-wasm"
portable_build="$root/build/bench-portable"

echo "== building pax2vok.wasm (wasm preset) in build/bench-wasm"
cmake --preset wasm -B "$wasm_build" -DPAX2VOK_BUILD_TESTS=OFF >/dev/null
cmake --build "$wasm_build" -j"$jobs" --target pax2vok_exe >/dev/null
echo "== building the native plain C++ way (PAX2VOK_PORTABLE) in build/bench-portable"
cmake --preset release -B "$portable_build" -DPAX2VOK_BUILD_TESTS=OFF -DPAX2VOK_BUILD_BENCH=OFF \
    -DPAX2VOK_PORTABLE=ON >/dev/null
cmake --build "$portable_build" -j"$jobs" --target pax2vok_exe >/dev/null

# The WebAssembly build as a command of the three arguments.
runner="$wasm_build/pax2vok-node"
printf '#!/bin/sh\nexec node %s %s "$@"\n' "$root/cmake/wasi-run.mjs" "$wasm_build/pax2vok.wasm" >"$runner"
chmod +x "$runner"

# A start alone: Node, its WASI and the module compiled, on an empty file.
empty="$wasm_build/empty.pax"
: >"$empty"
if command -v hyperfine >/dev/null 2>&1; then
    start=$(hyperfine -N --warmup 3 --runs 30 --export-json "$wasm_build/start.json" \
        "$runner $empty 120 $wasm_build/empty.vok" >/dev/null &&
        node -e 'const r = require(process.argv[1]).results[0]; console.log((r.median * 1e3).toFixed(1))' \
            "$wasm_build/start.json")
    echo "== node start (an empty pax file): ${start} ms a run"
fi
rm -f "$wasm_build/empty.vok"

exec "$root/bench/run.sh" "$size_mb" --exe "$runner" --baseline "$portable_build/pax2vok" --lean \
    --rss-sizes 16 "${pass[@]}"
