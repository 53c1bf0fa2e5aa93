#!/usr/bin/env bash
# Times the two Windows executables under Wine, side by side in one run, on
# the pax files of bench/run.sh:
#
#   - standard output on the null device against into a file (each exe);
#     target: at most 1.3 times;
#   - the 32-bit exe into a file against the Linux build run natively;
#     target: at most 3.0 times, dense and mixed;
#   - the 32-bit exe against the 64-bit exe, into a file; target: at most
#     1.2 times.
#
#   bench/windows.sh [SIZE_MB] [options]
#
#   SIZE_MB           size of each timed file, in 10^6 bytes (default 64)
#   --rounds N        rounds of timing (default 3)
#   --runs N          runs of each command in a round (default 3)
#   --kinds "K ..."   kinds to time (default "dense mixed")
#
# Every round times all the commands of a kind one after another with
# hyperfine, so that a change in the machine's load falls on all of them
# alike; a figure is the median over the rounds of each round's least time,
# a ratio the median of the rounds' ratios. (The least time, not the median:
# a Wine start varies by a hundred milliseconds and more on a busy machine,
# and its spread would drown the conversion's own time.) Each run writes a new vok file and,
# into a file, a new echo file (both removed outside the timing). The Wine
# server of the benchmark's prefix is kept up for the whole run, so a run
# pays only the start of its own process; the "wine start" line shows that
# cost on an empty pax file, and each kind's "- start" line its figures less
# that cost: the conversion's own time, as on Windows, where no Wine starts.
#
# Needs MinGW-w64, Wine and hyperfine (.ci/windows.sh installs the first two).
# The Linux build and the data are those of bench/run.sh (build/bench); the
# Windows builds go to build/bench-mingw32 and build/bench-mingw64. Not a
# test: nothing here passes or fails on a figure.
set -euo pipefail

size_mb=64
rounds=3
runs=3
kinds="dense mixed"

usage() {
    sed -n '2,/--kinds/p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-2}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --kinds) kinds="$2"; shift 2 ;;
        -h | --help) usage 0 ;;
        -*) usage ;;
        *) size_mb="$1"; shift ;;
    esac
done

for tool in hyperfine wine wineserver i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "error: $tool is missing" >&2
        exit 1
    fi
done

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
data="$build/data"
mkdir -p "$data"

echo "== building: Linux (Release) in build/bench, Windows in build/bench-mingw32 and -mingw64"
cmake --preset release -B "$build" -DPAX2VOK_BUILD_TESTS=OFF -DPAX2VOK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target pax2vok_exe make_pax >/dev/null
for bits in 32 64; do
    cmake --preset "mingw$bits" -B "$root/build/bench-mingw$bits" -DPAX2VOK_WINE_E2E=OFF >/dev/null
    cmake --build "$root/build/bench-mingw$bits" -j8 --target pax2vok_exe >/dev/null
done
native="$build/pax2vok"
exe32="$root/build/bench-mingw32/pax2vok.exe"
exe64="$root/build/bench-mingw64/pax2vok.exe"
make_pax="$build/bench/make_pax"

export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
wine_run="$root/cmake/wine-run.sh"
sh "$root/cmake/wine-server.sh" start
trap 'sh "$root/cmake/wine-server.sh" stop' EXIT

pax_file() {
    local file="$data/$1-$2.pax"
    if [ ! -f "$file" ] || [ "$make_pax" -nt "$file" ]; then
        "$make_pax" "$1" "$2" "$file"
    fi
    echo "$file"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "== files of $size_mb MB in build/bench/data"
for kind in $kinds; do
    pax_file "$kind" "$size_mb" >/dev/null
done
# The commands run in the data folder, on names without a folder: the same
# names for Linux and Windows.
cd "$data"
: >empty.pax
out=win.vok
echo_file=win.echo

# The commands of a round, in this order: the columns of the rounds files.
commands_for() {
    local pax="$1"
    echo "$native $pax 120 $out >$echo_file"
    echo "$wine_run $exe32 $pax 120 $out >$echo_file"
    echo "$wine_run $exe32 $pax 120 $out >/dev/null"
    echo "$wine_run $exe64 $pax 120 $out >$echo_file"
    echo "$wine_run $exe64 $pax 120 $out >/dev/null"
}

time_round() {
    local csv="$build/windows-round.csv"
    local -a commands
    mapfile -t commands < <(commands_for "$1")
    hyperfine --style none --warmup 1 --runs "$runs" --prepare "rm -f $out $echo_file" \
        --export-csv "$csv" "${commands[@]}" >/dev/null 2>>"$build/windows-hyperfine.log"
    # command,mean,stddev,median,user,system,min,max: the least times in
    # command order.
    awk -F, 'NR > 1 { printf "%s ", $7 } END { print "" }' "$csv"
}

: >"$build/windows-hyperfine.log"
echo "== timing: $rounds rounds, hyperfine $(hyperfine --version | awk '{ print $2 }'), $runs runs a round"
echo "   (its warnings: build/bench/windows-hyperfine.log)"
echo "   linux: the Linux build, native; w32, w64: the Windows exes under Wine;"
echo "   file: standard output into a file; NUL: on the null device (/dev/null)"
echo
printf "%-10s %9s %9s %9s %9s %9s | %8s %8s %9s %8s\n" kind linux "w32 file" "w32 NUL" \
    "w64 file" "w64 NUL" "NUL/file" "NUL/file" "w32/linux" "w32/w64"
printf "%-10s %9s %9s %9s %9s %9s | %8s %8s %9s %8s\n" "" ms ms ms ms ms "w32" "w64" "" ""
printf "%-10s %9s %9s %9s %9s %9s | %8s %8s %9s %8s\n" target "" "" "" "" "" "<= 1.3" "<= 1.3" \
    "<= 3.0" "<= 1.2"
# The start first: each kind's figures are shown as timed, then less the
# start of the same command on an empty pax file, which leaves the
# conversion's own time (ratios of those medians).
start_medians=""
for kind in start $kinds; do
    if [ "$kind" = start ]; then
        pax=empty.pax
        label="wine start"
    else
        pax=$(basename "$(pax_file "$kind" "$size_mb")")
        label=$kind
        cat "$pax" >/dev/null
    fi
    results="$build/windows-$kind.rounds"
    : >"$results"
    for round in $(seq "$rounds"); do
        time_round "$pax" >>"$results"
    done
    medians=""
    for c in 1 2 3 4 5; do
        medians="$medians $(awk -v c="$c" '{ print $c }' "$results" | median)"
    done
    ratios=""
    for pair in "3 2" "5 4" "2 1" "2 4"; do
        # shellcheck disable=SC2086
        set -- $pair
        ratios="$ratios $(awk -v a="$1" -v b="$2" '{ print $a / $b }' "$results" | median)"
    done
    # shellcheck disable=SC2086
    printf "%-10s %9.1f %9.1f %9.1f %9.1f %9.1f | %8.2f %8.2f %9.2f %8.2f\n" "$label" \
        $(echo $medians | awk '{ for (i = 1; i <= NF; i++) printf "%s ", $i * 1e3 }') $ratios
    if [ "$kind" = start ]; then
        start_medians=$medians
    else
        echo "$medians" "$start_medians" | awk '{
            for (i = 1; i <= 5; i++) t[i] = $i - $(i + 5)
            printf "%-10s %9.1f %9.1f %9.1f %9.1f %9.1f | %8.2f %8.2f %9.2f %8.2f\n", "  - start",
                   t[1] * 1e3, t[2] * 1e3, t[3] * 1e3, t[4] * 1e3, t[5] * 1e3,
                   t[3] / t[2], t[5] / t[4], t[2] / t[1], t[2] / t[4] }'
    fi
done
rm -f "$out" "$echo_file" empty.pax
