#!/usr/bin/env bash
# Builds pax2vok for speed and times it against `wc -l` and `cat` on pax files
# of four kinds (mixed, dense, sparse, and utf16: mixed lines stored as UTF-16
# after its mark, which is decoded as it is read), side by side in one run,
# and against a copy floor: the same reads and writes that pax2vok makes,
# without converting (bench/copy_floor).
# The small kind times a small file's run, start-up and all: a 2 KB pax file
# converted a few hundred times, against a plain stdio converter
# (bench/plain_convert) and `cat` of the same file. Then it shows that its
# memory does not grow with the input.
#
#   bench/run.sh [SIZE_MB] [options]
#
#   SIZE_MB            size of each timed file, in 10^6 bytes (default 256)
#   --rounds N         rounds of timing (default 5)
#   --runs N           runs of each command in a round (default 3)
#   --small-runs N     runs of each command in a round of the small kind (300)
#   --rss-sizes "A B"  file sizes in MB for the memory check (default "16 1024")
#   --kinds "K ..."    kinds to time (default "mixed dense sparse utf16 small")
#   --baseline EXE     time another pax2vok executable (an earlier build) beside
#                      this one on every kind, and print the ratio to it
#   --no-hyperfine     time with the script's own loop even if hyperfine is here
#   --exe PATH         time this pax2vok (another build: SSE2-only, portable)
#                      instead of the one built here
#   --micro            run the micro-benchmark of the reader and writers too
#   --over             write each vok file over an existing one of the same
#                      size (the run before's) instead of into a fresh name
#
# The commands are timed in turns: each round times pax2vok, wc -l, cat and
# the floor one after another (with hyperfine, several runs each), so that a
# change in the machine's load falls on all of them alike. A figure is the
# median over the rounds of each round's median; a ratio is the median of the
# rounds' ratios. Every run of pax2vok writes a new vok file: the one before is
# removed outside the timing, so that emptying it is not timed along; with
# --over it is left, so that each run empties it and writes it anew, as a
# conversion into an old vok file does (the floor's output likewise), and
# written out to the disk first (sync, not timed), as an old file is. A
# ratio "x base" below 1 means this build is the faster one.
#
# Everything is built and kept in build/bench (the generated files in
# build/bench/data); nothing is written into the source tree.
set -euo pipefail

size_mb=256
rounds=5
runs=3
small_runs=300
rss_sizes="16 1024"
kinds="mixed dense sparse utf16 small"
baseline=""
exe_given=""
use_hyperfine=1
micro=0
over=0

usage() {
    sed -n '2,/--micro/p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-2}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --small-runs) small_runs="$2"; shift 2 ;;
        --baseline) baseline="$2"; shift 2 ;;
        --rss-sizes) rss_sizes="$2"; shift 2 ;;
        --kinds) kinds="$2"; shift 2 ;;
        --no-hyperfine) use_hyperfine=0; shift ;;
        --micro) micro=1; shift ;;
        --over) over=1; shift ;;
        --exe) exe_given="$2"; shift 2 ;;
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
cmake --build "$build" -j8 --target pax2vok_exe make_pax copy_floor plain_convert >/dev/null
# The micro-benchmark is a target only where Google Benchmark is installed;
# without it the run says so below.
if [ "$micro" = 1 ]; then
    cmake --build "$build" -j8 --target micro_bench >/dev/null 2>&1 || true
fi
exe="$build/pax2vok"
if [ -n "$exe_given" ]; then
    exe="$(cd "$(dirname "$exe_given")" && pwd)/$(basename "$exe_given")"
fi
make_pax="$build/bench/make_pax"
out="$data/out.vok"
copy_floor="$build/bench/copy_floor"
floor_out="$data/floor.out"
plain_convert="$build/bench/plain_convert"
if [ -n "$baseline" ]; then
    if [ ! -x "$baseline" ]; then
        echo "run.sh: no executable $baseline" >&2
        exit 2
    fi
    baseline="$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")"
fi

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
# removed before (with --over left, and written out to the disk).
time_once() {
    if [ "$over" = 0 ]; then
        rm -f "$out"
    else
        sync
    fi
    local start stop
    start=$(now_ns)
    "$@" >/dev/null
    stop=$(now_ns)
    echo "$start $stop" | awk '{ printf "%.6f\n", ($2 - $1) / 1e9 }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times commands for one round, each run several times; prints their
# medians in seconds, in the order given. Arguments: the runs of each command,
# then the commands. Each command's output is discarded; the vok file (and
# the floor's output) is removed before each run, unless --over is given.
time_commands() {
    local n="$1"
    shift
    if [ "$use_hyperfine" = 1 ]; then
        local csv="$build/round.csv" prepare="rm -f $out $floor_out"
        if [ "$over" = 1 ]; then
            prepare="sync"
        fi
        hyperfine -N --style none --warmup "$(( n > 10 ? 10 : 1 ))" --runs "$n" \
            --prepare "$prepare" --export-csv "$csv" "$@" \
            >/dev/null 2>>"$build/hyperfine.log"
        # command,mean,stddev,median,...: the medians in command order.
        awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$csv"
    else
        local times=() i m cmd
        for _ in $(seq "$n"); do
            i=0
            for cmd in "$@"; do
                # shellcheck disable=SC2086
                times[i]="${times[i]:-} $(time_once $cmd)"
                i=$((i + 1))
            done
        done
        for m in "${times[@]}"; do
            # shellcheck disable=SC2086
            printf "%s " "$(echo $m | tr ' ' '\n' | median)"
        done
        echo
    fi
}

# The small kind without hyperfine: seconds per run of each command over a
# loop of n runs, timed whole (a clock read per run would cost as much as
# the run). Each run of a converter writes a vok file of its own (@OUT@ in
# the command), all removed after the loop.
time_loops() {
    local n="$1"
    shift
    local dir="$data/small-runs" cmd start stop i
    for cmd in "$@"; do
        rm -rf "$dir"
        mkdir -p "$dir"
        # shellcheck disable=SC2206
        local words=($cmd)
        start=$(now_ns)
        for ((i = 0; i < n; i++)); do
            "${words[@]//@OUT@/$dir/$i.vok}" >/dev/null
        done
        stop=$(now_ns)
        printf "%s " "$(echo "$start $stop $n" | awk '{ printf "%.7f", ($2 - $1) / 1e9 / $3 }')"
    done
    rm -rf "$dir"
    echo
}

# The median over the rounds of column k (1-based) of a rounds file, and the
# median of the rounds' ratios of column a to column b.
column() {
    awk -v k="$2" '{ print $k }' "$1" | median
}
ratio() {
    awk -v a="$2" -v b="$3" '{ print $a / $b }' "$1" | median
}

large_kinds=""
small_kind=0
for kind in $kinds; do
    if [ "$kind" = small ]; then
        small_kind=1
    else
        large_kinds="$large_kinds $kind"
    fi
done

if [ -n "$large_kinds" ]; then
    echo "== files of $size_mb MB in build/bench/data"
fi
for kind in $large_kinds; do
    pax_file "$kind" "$size_mb" >/dev/null
done

if [ "$use_hyperfine" = 1 ]; then
    how="hyperfine $(hyperfine --version | awk '{ print $2 }'), $runs runs a round (its warnings: build/bench/hyperfine.log)"
    : >"$build/hyperfine.log"
else
    how="own loop, $runs runs a round"
fi
if [ -n "$baseline" ]; then
    base_head=$(printf " %9s %7s" base "x base")
else
    base_head=""
fi
if [ -n "$large_kinds" ]; then
    echo "== timing: $rounds rounds, $how"
    if [ "$over" = 1 ]; then
        echo "   each vok file written over an existing one of the same size"
    fi
    echo "   floor: the same reads and writes as pax2vok makes, without converting"
    if [ -n "$baseline" ]; then
        echo "   base: $baseline"
    fi
    echo
    printf "%-7s %9s %7s %9s %9s %9s %8s %8s %8s%s\n" \
        kind "pax2vok" "MB/s" "wc -l" "cat" "floor" "x wc -l" "x cat" "x floor" "$base_head"
fi
for kind in $large_kinds; do
    file=$(pax_file "$kind" "$size_mb")
    bytes=$(wc -c <"$file")
    # Warm the page cache: every command reads the file from memory. The
    # run also tells how many bytes the copy floor is to write.
    cat "$file" >/dev/null
    rm -f "$out"
    echo_bytes=$("$exe" "$file" 120 "$out" | wc -c)
    vok_bytes=$(wc -c <"$out")
    # The baseline is timed right after pax2vok, so that the two meet the
    # same load; its column goes last.
    commands=("$exe $file 120 $out")
    if [ -n "$baseline" ]; then
        commands+=("$baseline $file 120 $out")
    fi
    commands+=("wc -l $file" "cat $file" "$copy_floor $file $floor_out $vok_bytes $echo_bytes")
    results="$build/$kind.rounds"
    : >"$results"
    for _ in $(seq "$rounds"); do
        time_commands "$runs" "${commands[@]}" |
            awk -v b="${baseline:+1}" '{ if (b) print $1, $3, $4, $5, $2; else print }' >>"$results"
    done
    p=$(column "$results" 1)
    base_cols=""
    if [ -n "$baseline" ]; then
        base_cols=$(awk -v t="$(column "$results" 5)" -v r="$(ratio "$results" 1 5)" \
            'BEGIN { printf " %7.1fms %7.3f", t * 1e3, r }')
    fi
    awk -v k="$kind" -v p="$p" -v w="$(column "$results" 2)" -v c="$(column "$results" 3)" \
        -v f="$(column "$results" 4)" -v b="$bytes" -v rw="$(ratio "$results" 1 2)" \
        -v rc="$(ratio "$results" 1 3)" -v rf="$(ratio "$results" 1 4)" -v base="$base_cols" \
        'BEGIN { printf "%-7s %7.1fms %7.0f %7.1fms %7.1fms %7.1fms %8.2f %8.2f %8.2f%s\n",
                 k, p * 1e3, b / p / 1e6, w * 1e3, c * 1e3, f * 1e3, rw, rc, rf, base }'
done
rm -f "$out" "$floor_out"

if [ "$small_kind" = 1 ]; then
    # A tune of a few kilobytes, converted one process a file: start-up and
    # all. Its bytes are those of the mixed kind.
    file=$(pax_file mixed 0.002)
    bytes=$(wc -c <"$file")
    cat "$file" >/dev/null
    echo
    if [ "$use_hyperfine" = 1 ]; then
        how="hyperfine -N, $small_runs runs of each a round"
    else
        how="own loop of $small_runs runs of each a round"
    fi
    echo "== small: a $bytes-byte pax file, one process a run; $rounds rounds, $how"
    echo "   plain: bench/plain_convert, a stdio converter (fgets, printf)"
    if [ -n "$baseline" ]; then
        echo "   base: $baseline"
    fi
    echo
    printf "%-7s %9s %9s %9s %8s %8s%s\n" kind "pax2vok" "plain" "cat" "x plain" "x cat" "$base_head"
    results="$build/small.rounds"
    : >"$results"
    for _ in $(seq "$rounds"); do
        if [ "$use_hyperfine" = 1 ]; then
            commands=("$exe $file 120 $out" "$plain_convert $file 120 $out" "cat $file")
            if [ -n "$baseline" ]; then
                commands+=("$baseline $file 120 $out")
            fi
            time_commands "$small_runs" "${commands[@]}" >>"$results"
        else
            commands=("$exe $file 120 @OUT@" "$plain_convert $file 120 @OUT@" "cat $file")
            if [ -n "$baseline" ]; then
                commands+=("$baseline $file 120 @OUT@")
            fi
            time_loops "$small_runs" "${commands[@]}" >>"$results"
        fi
    done
    base_cols=""
    if [ -n "$baseline" ]; then
        base_cols=$(awk -v t="$(column "$results" 4)" -v r="$(ratio "$results" 1 4)" \
            'BEGIN { printf " %7.3fms %7.3f", t * 1e3, r }')
    fi
    awk -v p="$(column "$results" 1)" -v s="$(column "$results" 2)" -v c="$(column "$results" 3)" \
        -v rs="$(ratio "$results" 1 2)" -v rc="$(ratio "$results" 1 3)" -v base="$base_cols" \
        'BEGIN { printf "%-7s %7.3fms %7.3fms %7.3fms %8.2f %8.2f%s\n",
                 "small", p * 1e3, s * 1e3, c * 1e3, rs, rc, base }'
    rm -f "$out"
fi

echo
echo "== peak memory and time as the input grows (mixed)"
if [ ! -x /usr/bin/time ]; then
    echo "(no /usr/bin/time: peak RSS shows as 0; apt-get install time)"
fi
printf "%-9s %12s %10s %9s\n" size "peak RSS" time "MB/s"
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
    seconds=$(for _ in 1 2 3 4 5; do time_once "$exe" "$file" 120 "$out"; done | median)
    awk -v s="$size" -v r="$rss_kib" -v t="$seconds" -v b="$bytes" \
        'BEGIN { printf "%6s MB %8.2f MiB %8.1f ms %9.0f\n", s, r / 1024, t * 1e3, (t > 0 ? b / t / 1e6 : 0) }'
done
rm -f "$out"

if [ "$micro" = 1 ]; then
    echo
    echo "== micro-benchmark of the reader and writers (over memory)"
    if [ -x "$build/bench/micro_bench" ]; then
        "$build/bench/micro_bench"
        for kind in $large_kinds; do
            echo "-- the whole conversion over the $kind file of 16 MB"
            PAX2VOK_MICRO_FILE=$(pax_file "$kind" 16) "$build/bench/micro_bench" \
                --benchmark_filter=conversion 2>&1 | tail -n 1
        done
    else
        echo "(not built: Google Benchmark is not installed)"
    fi
fi
