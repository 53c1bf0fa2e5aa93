#!/usr/bin/env bash
# Builds pax2vok for speed and times it against `wc -l` and `cat` on pax files
# of three kinds, side by side in one run, and against a copy floor: the same
# reads and writes that pax2vok makes, without converting (bench/copy_floor).
# Then it shows that its memory does not grow with the input.
#
#   bench/run.sh [SIZE_MB] [options]
#
#   SIZE_MB            size of each timed file, in 10^6 bytes (default 256)
#   --rounds N         rounds of timing (default 5)
#   --runs N           runs of each command in a round (default 3)
#   --rss-sizes "A B"  file sizes in MB for the memory check (default "16 1024")
#   --kinds "K ..."    kinds to time (default "mixed dense sparse")
#   --no-hyperfine     time with the script's own loop even if hyperfine is here
#   --micro            run the micro-benchmark of the reader and writers too
#   --exe PATH         time this pax2vok instead of the one built here
#   --baseline PATH    time this other pax2vok too, in the same rounds, and
#                      show each kind's ratio to it (new / baseline)
#
# The commands are timed in turns: each round times pax2vok, wc -l, cat and
# the floor one after another (with hyperfine, several runs each), so that a
# change in the machine's load falls on all of them alike. A figure is the
# median over the rounds of each round's median; a ratio is the median of the
# rounds' ratios. Every run of pax2vok writes a new vok file: the one before is
# removed outside the timing, so that emptying it is not timed along.
#
# Everything is built and kept in build/bench (the generated files in
# build/bench/data); nothing is written into the source tree.
set -euo pipefail

size_mb=256
rounds=5
runs=3
rss_sizes="16 1024"
kinds="mixed dense sparse"
use_hyperfine=1
micro=0
exe_given=""
baseline=""

usage() {
    sed -n '2,/--micro/p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-2}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --rss-sizes) rss_sizes="$2"; shift 2 ;;
        --kinds) kinds="$2"; shift 2 ;;
        --no-hyperfine) use_hyperfine=0; shift ;;
        --micro) micro=1; shift ;;
        --exe) exe_given="$2"; shift 2 ;;
        --baseline) baseline="$2"; shift 2 ;;
        -h | --help) usage 0 ;;
        -*) usage ;;
        *) size_mb="$1"; shift ;;
    esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
data="$build/data"
mkdir -p "$data"

echo "== building (Release) in build/bench"
cmake --preset release -B "$build" -DPAX2VOK_BUILD_TESTS=OFF -DPAX2VOK_BUILD_BENCH=ON >/dev/null
targets="pax2vok_exe make_pax copy_floor"
if [ "$micro" = 1 ]; then
    targets="$targets micro_bench"
fi
# shellcheck disable=SC2086
cmake --build "$build" -j8 --target $targets >/dev/null
exe="$build/pax2vok"
if [ -n "$exe_given" ]; then
    exe="$(cd "$(dirname "$exe_given")" && pwd)/$(basename "$exe_given")"
fi
if [ -n "$baseline" ]; then
    baseline="$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")"
    [ -x "$baseline" ] || { echo "no baseline executable: $baseline" >&2; exit 2; }
fi
make_pax="$build/bench/make_pax"
out="$data/out.vok"
copy_floor="$build/bench/copy_floor"
floor_out="$data/floor.out"

if [ "$use_hyperfine" = 1 ] && ! command -v hyperfine >/dev/null 2>&1; then
    use_hyperfine=0
fi

# The file of a kind and size, made when missing or older than its maker
# (the maker is deterministic: the same arguments give the same bytes).
pax_file() {
    local file="$data/$1-$2.pax"
    if [ ! -f "$file" ] || [ "$make_pax" -nt "$file" ]; then
        "$make_pax" "$1" "$2" "$file"
    fi
    echo "$file"
}

now_ns() {
    date +%s%N
}

# Seconds of one run of a command, its output discarded; the vok file is
# removed before.
time_once() {
    rm -f "$out"
    local start stop
    start=$(now_ns)
    "$@" >/dev/null
    stop=$(now_ns)
    echo "$start $stop" | awk '{ printf "%.6f\n", ($2 - $1) / 1e9 }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times the four commands on a file for one round; prints their medians in
# seconds: pax2vok, wc -l, cat, the copy floor (arguments 2 and 3: the vok
# and echo bytes that pax2vok writes for this file), and the baseline when
# there is one (else 0).
time_round() {
    local file="$1" vok_bytes="$2" echo_bytes="$3"
    local floor_cmd="$copy_floor $file $floor_out $vok_bytes $echo_bytes"
    if [ "$use_hyperfine" = 1 ]; then
        local csv="$build/round.csv"
        local base_cmd=()
        if [ -n "$baseline" ]; then
            base_cmd=("$baseline $file 120 $out")
        fi
        hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "rm -f $out $floor_out" \
            --export-csv "$csv" \
            "$exe $file 120 $out" "wc -l $file" "cat $file" "$floor_cmd" "${base_cmd[@]}" \
            >/dev/null 2>>"$build/hyperfine.log"
        # command,mean,stddev,median,...: the medians in command order.
        awk -F, -v b="$baseline" 'NR > 1 { printf "%s ", $4 } END { if (b == "") printf "0"; print "" }' "$csv"
    else
        local p="" w="" c="" f="" b="0" k
        for k in $(seq "$runs"); do
            p="$p $(time_once "$exe" "$file" 120 "$out")"
            w="$w $(time_once wc -l "$file")"
            c="$c $(time_once cat "$file")"
            # shellcheck disable=SC2086
            f="$f $(time_once $floor_cmd)"
            if [ -n "$baseline" ]; then
                b="$b $(time_once "$baseline" "$file" 120 "$out")"
            fi
        done
        if [ -n "$baseline" ]; then
            b="${b#0 }"
        fi
        local m
        for m in "$p" "$w" "$c" "$f" "$b"; do
            printf "%s " "$(echo $m | tr ' ' '\n' | median)"
        done
        echo
    fi
}

echo "== files of $size_mb MB in build/bench/data"
for kind in $kinds; do
    pax_file "$kind" "$size_mb" >/dev/null
done

if [ "$use_hyperfine" = 1 ]; then
    how="hyperfine $(hyperfine --version | awk '{ print $2 }'), $runs runs a round (its warnings: build/bench/hyperfine.log)"
    : >"$build/hyperfine.log"
else
    how="own loop, $runs runs a round"
fi
echo "== timing: $rounds rounds, $how"
echo "   floor: the same reads and writes as pax2vok makes, without converting"
if [ -n "$baseline" ]; then
    echo "   baseline: $baseline (x base: the median of the rounds' ratios, pax2vok / baseline)"
fi
echo
printf "%-7s %9s %7s %9s %9s %9s %8s %8s %8s" \
    kind "pax2vok" "MB/s" "wc -l" "cat" "floor" "x wc -l" "x cat" "x floor"
if [ -n "$baseline" ]; then
    printf " %10s %8s" "baseline" "x base"
fi
echo
for kind in $kinds; do
    file=$(pax_file "$kind" "$size_mb")
    bytes=$(wc -c <"$file")
    # Warm the page cache: every command reads the file from memory. The
    # run also tells how many bytes the copy floor is to write.
    cat "$file" >/dev/null
    rm -f "$out"
    echo_bytes=$("$exe" "$file" 120 "$out" | wc -c)
    vok_bytes=$(wc -c <"$out")
    results="$build/$kind.rounds"
    : >"$results"
    for round in $(seq "$rounds"); do
        time_round "$file" "$vok_bytes" "$echo_bytes" >>"$results"
    done
    p=$(awk '{ print $1 }' "$results" | median)
    w=$(awk '{ print $2 }' "$results" | median)
    c=$(awk '{ print $3 }' "$results" | median)
    f=$(awk '{ print $4 }' "$results" | median)
    rw=$(awk '{ print $1 / $2 }' "$results" | median)
    rc=$(awk '{ print $1 / $3 }' "$results" | median)
    rf=$(awk '{ print $1 / $4 }' "$results" | median)
    base=$(awk '{ print $5 }' "$results" | median)
    rb=$(awk '{ print ($5 > 0 ? $1 / $5 : 0) }' "$results" | median)
    awk -v k="$kind" -v p="$p" -v w="$w" -v c="$c" -v f="$f" -v b="$bytes" \
        -v rw="$rw" -v rc="$rc" -v rf="$rf" -v base="$base" -v rb="$rb" \
        'BEGIN { printf "%-7s %7.1fms %7.0f %7.1fms %7.1fms %7.1fms %8.2f %8.2f %8.2f",
                 k, p * 1e3, b / p / 1e6, w * 1e3, c * 1e3, f * 1e3, rw, rc, rf
                 if (base > 0) printf " %8.1fms %8.3f", base * 1e3, rb
                 print "" }'
done
rm -f "$out" "$floor_out"

echo
echo "== peak memory and time as the input grows (mixed)"
if [ ! -x /usr/bin/time ]; then
    echo "(no /usr/bin/time: peak RSS shows as 0; apt-get install time)"
fi
printf "%-9s %12s %10s %9s" size "peak RSS" time "MB/s"
if [ -n "$baseline" ]; then
    printf " %14s" "baseline RSS"
fi
echo
for size in $rss_sizes; do
    file=$(pax_file mixed "$size")
    bytes=$(wc -c <"$file")
    cat "$file" >/dev/null
    rm -f "$out"
    # %M: the largest resident set, in KiB (GNU time, Debian package "time").
    rss_kib=0
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "%M" -o "$build/time.txt" "$exe" "$file" 120 "$out" >/dev/null
        rss_kib=$(tail -n 1 "$build/time.txt")
    fi
    base_kib=0
    if [ -x /usr/bin/time ] && [ -n "$baseline" ]; then
        /usr/bin/time -f "%M" -o "$build/time.txt" "$baseline" "$file" 120 "$out" >/dev/null
        base_kib=$(tail -n 1 "$build/time.txt")
    fi
    seconds=$(for k in 1 2 3 4 5; do time_once "$exe" "$file" 120 "$out"; done | median)
    awk -v s="$size" -v r="$rss_kib" -v t="$seconds" -v b="$bytes" -v br="$base_kib" \
        'BEGIN { printf "%6s MB %8.2f MiB %8.1f ms %9.0f", s, r / 1024, t * 1e3, (t > 0 ? b / t / 1e6 : 0)
                 if (br > 0) printf " %10.2f MiB", br / 1024
                 print "" }'
done
rm -f "$out"

if [ "$micro" = 1 ]; then
    echo
    echo "== micro-benchmark of the reader and writers (over memory)"
    if [ -x "$build/bench/micro_bench" ]; then
        "$build/bench/micro_bench"
        for kind in $kinds; do
            echo "-- the whole conversion over the $kind file of 16 MB"
            PAX2VOK_MICRO_FILE=$(pax_file "$kind" 16) "$build/bench/micro_bench" \
                --benchmark_filter=conversion 2>&1 | tail -n 1
        done
    else
        echo "(not built: Google Benchmark is not installed)"
    fi
fi
