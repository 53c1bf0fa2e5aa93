#!/usr/bin/env bash
# Builds pax2vok for speed and times it on pax files of four kinds
# (mixed, dense, sparse, and utf16: mixed lines stored as UTF-16 after its
# mark, which is decoded as it is read), side by
# side in one run, against a copy floor: the same reads and writes that
# pax2vok makes, without converting (bench/copy_floor), the least any
# converter must spend. Beside them it times `wc -l`, `cat` and a plain stdio
# converter (bench/plain_convert: fgets and printf), and prints every figure
# as a ratio to the floor. The small kind times a small file's run, start-up
# and all: a 2 KB pax file converted a few hundred times. Then it shows that
# its memory does not grow with the input, or with --sizes, the time per byte
# and the memory at every size from 1 KB to 1 GB.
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
#   --cpus LIST        pin every timed command to these processors (taskset -c
#                      LIST, e.g. 3 or 2,3): steadier figures on a busy machine
#   --sizes            the mixed kind at sizes from 1 KB to 1 GB instead of the
#                      memory check: time per byte, the floor's, peak RSS, page
#                      faults
#   --micro            run the micro-benchmark of the reader and writers too
#   --over             write each vok file over an existing one of the same
#                      size (the run before's) instead of into a fresh name
#   --echo-file        write the echo lines of every command (the floor's
#                      share of them too) into a file beside the vok file,
#                      a new one each run, instead of to /dev/null
#   --lean             leave the plain converter and cat out of the large
#                      kinds (the plain one takes about 25 s on 1 GB); the
#                      small kind keeps them
#   --ratios           only the table of ratios, each as the least and the
#                      most of --repeats repetitions (default 3) made one
#                      after another: per large kind, pax2vok against the
#                      floor with the echo lines to /dev/null and into a
#                      file, utf16 against the same text in UTF-8, the
#                      portable way against SSE2 (PAX2VOK_WAYS, where this
#                      build and processor have SSE2) and, with --baseline,
#                      against the baseline. SIZE_MB is then in MiB (2^20
#                      bytes): 128 by default, 1024 for 1 GiB; --rounds
#                      (default 3 here) rounds a repetition
#   --repeats N        repetitions of --ratios (default 3)
#   --env "VAR=VALUE ..."
#                      run pax2vok with these variables set, e.g.
#                      PAX2VOK_WAYS=sse2 for a lesser way of the same build
#   --baseline-env "VAR=VALUE ..."
#                      run the baseline with these set; without --baseline
#                      the baseline is pax2vok itself: the same build timed
#                      under two environments side by side
#
# The commands are timed in turns: each round times pax2vok (and the
# baseline), the floor, wc -l, the plain converter and cat one after another
# (with hyperfine, several runs each), so that a change in the machine's load
# falls on all of them alike. A figure is the median over the rounds of each
# round's median; a ratio is the median of the rounds' ratios. Every run of a
# converter writes a new vok file: the one before is removed outside the
# timing, so that emptying it is not timed along; with --over it is left, so
# that each run empties it and writes it anew, as a conversion into an old
# vok file does (the floor's output likewise), and written out to the disk
# first (sync, not timed), as an old file is. With --echo-file the echo
# lines go into a file on the same file system, removed (or, with --over,
# emptied) before each run like the vok file. A ratio "x base" below 1
# means this build is the faster one. Each command runs in an environment
# of its own (--env, --baseline-env) set before the timing, so that no
# wrapper process is timed along.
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
cpus=""
sizes=0
echo_file=0
lean=0
exe_env=""
baseline_env=""
ratio_table=0
repeats=3
rounds_given=""
size_given=""

usage() {
    sed -n '2,/under two environments/p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-2}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; rounds_given=1; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --small-runs) small_runs="$2"; shift 2 ;;
        --baseline) baseline="$2"; shift 2 ;;
        --rss-sizes) rss_sizes="$2"; shift 2 ;;
        --kinds) kinds="$2"; shift 2 ;;
        --no-hyperfine) use_hyperfine=0; shift ;;
        --micro) micro=1; shift ;;
        --over) over=1; shift ;;
        --exe) exe_given="$2"; shift 2 ;;
        --cpus) cpus="$2"; shift 2 ;;
        --sizes) sizes=1; shift ;;
        --echo-file) echo_file=1; shift ;;
        --lean) lean=1; shift ;;
        --env) exe_env="$2"; shift 2 ;;
        --baseline-env) baseline_env="$2"; shift 2 ;;
        --ratios) ratio_table=1; shift ;;
        --repeats) repeats="$2"; shift 2 ;;
        -h | --help) usage 0 ;;
        -*) usage ;;
        *) size_mb="$1"; size_given=1; shift ;;
    esac
done
if [ "$ratio_table" = 1 ]; then
    # The size in MiB, as 10^6 bytes for make_pax.
    size_mb=$(awk -v m="${size_given:+$size_mb}" 'BEGIN { if (m == "") m = 128; printf "%.6f", m * 1048576 / 1e6 }')
    [ -n "$rounds_given" ] || rounds=3
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
data="$build/data"
mkdir -p "$data"

echo "== building (Release) in build/bench"
# As many jobs as CMAKE_BUILD_PARALLEL_LEVEL asks for (8 without it).
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-8}"
cmake --preset release -B "$build" -DPAX2VOK_BUILD_TESTS=OFF -DPAX2VOK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$jobs" --target pax2vok_exe make_pax copy_floor plain_convert >/dev/null
# The micro-benchmark is a target only where Google Benchmark is installed;
# without it the run says so below.
if [ "$micro" = 1 ]; then
    cmake --build "$build" -j"$jobs" --target micro_bench >/dev/null 2>&1 || true
fi
exe="$build/pax2vok"
if [ -n "$exe_given" ]; then
    exe="$(cd "$(dirname "$exe_given")" && pwd)/$(basename "$exe_given")"
fi
make_pax="$build/bench/make_pax"
out="$data/out.vok"
copy_floor="$build/bench/copy_floor"
floor_out="$data/floor.out"
# Where every command's standard output (the echo lines) goes.
echo_out="$data/echo.out"
echo_dest=/dev/null
if [ "$echo_file" = 1 ]; then
    echo_dest="$echo_out"
fi
plain_convert="$build/bench/plain_convert"
if [ -n "$baseline" ]; then
    if [ ! -x "$baseline" ]; then
        echo "run.sh: no executable $baseline" >&2
        exit 2
    fi
    baseline="$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")"
elif [ -n "$baseline_env" ]; then
    baseline="$exe"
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

# Seconds of one run of a command, its output to the echo destination; the
# vok file and the echo file are removed before (with --over left, and
# written out to the disk). Arguments: the command's variables ("VAR=VALUE
# ...", or ""), then the command. The subshell is the process the shell
# forks for any command; it sets the variables and becomes the command.
time_once() {
    local assignments="$1"
    shift
    if [ "$over" = 0 ]; then
        rm -f "$out" "$floor_out" "$echo_out"
    else
        sync
    fi
    local start stop
    start=$(now_ns)
    # shellcheck disable=SC2086,SC2163
    (
        [ -z "$assignments" ] || export $assignments
        exec "$@"
    ) >"$echo_dest"
    stop=$(now_ns)
    echo "$start $stop" | awk '{ printf "%.6f\n", ($2 - $1) / 1e9 }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times commands for one round, each run several times; prints their
# medians in seconds, in the order given. Arguments: the runs of each command,
# then the commands' indices in commands (and envs). Each command's output
# goes to the echo destination; the vok file, the floor's output and the
# echo file are removed before each run, unless --over is given.
time_commands() {
    local n="$1"
    shift
    if [ "$use_hyperfine" = 1 ]; then
        local csv="$build/round.csv" prepare="rm -f $out $floor_out $echo_out" k
        if [ "$over" = 1 ]; then
            prepare="sync"
        fi
        # One hyperfine a command, started with the command's variables,
        # which its runs inherit. It opens the echo file anew for each run
        # (and the prepare command's run), after the one before is removed.
        : >"$csv"
        for k in "$@"; do
            # shellcheck disable=SC2086
            if ! env ${envs[k]} hyperfine -N --style none --warmup "$(( n > 10 ? 10 : 1 ))" \
                --runs "$n" --output "$echo_dest" --prepare "$prepare" \
                --export-csv "$csv.one" "${commands[k]}" >/dev/null 2>>"$build/hyperfine.log"; then
                echo "run.sh: hyperfine failed; its messages are in build/bench/hyperfine.log" >&2
                exit 1
            fi
            tail -n +2 "$csv.one" >>"$csv"
        done
        # command,mean,stddev,median,user,system,...: the medians in command
        # order, and the processor time of each (user and system, means)
        # into cpu_rounds when it is set.
        awk -F, '{ printf "%s ", $4 } END { print "" }' "$csv"
        if [ -n "${cpu_rounds:-}" ]; then
            awk -F, '{ printf "%s ", $5 + $6 } END { print "" }' "$csv" >>"$cpu_rounds"
        fi
    else
        local times=() i m k
        for _ in $(seq "$n"); do
            i=0
            for k in "$@"; do
                # shellcheck disable=SC2086
                times[i]="${times[i]:-} $(time_once "${envs[k]}" ${commands[k]})"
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
# the command), and with --echo-file an echo file of its own, all removed
# after the loop. Arguments: the runs, then the commands' indices.
time_loops() {
    local n="$1"
    shift
    local dir="$data/small-runs" k start stop i dest
    for k in "$@"; do
        rm -rf "$dir"
        mkdir -p "$dir"
        # shellcheck disable=SC2206
        local words=(${commands[k]}) assignments="${envs[k]}"
        start=$(now_ns)
        for ((i = 0; i < n; i++)); do
            dest=/dev/null
            [ "$echo_file" = 0 ] || dest="$dir/$i.echo"
            # shellcheck disable=SC2086,SC2163
            (
                [ -z "$assignments" ] || export $assignments
                exec "${words[@]//@OUT@/$dir/$i.vok}"
            ) >"$dest"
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

# Prints a row of figures: the first field as it is, the others with the
# given printf format each.
row() {
    local format="$1" first="$2"
    shift 2
    printf "%-7s" "$first"
    for value in "$@"; do
        # shellcheck disable=SC2059
        printf " $format" "$value"
    done
    echo
}

# The bytes pax2vok writes for a pax file, to the vok file and as echo lines
# (into the echo destination, counted there), which the copy floor is to
# write too: sets vok_bytes and echo_bytes. Then runs the floor once the
# same way and stops the benchmark if it wrote other sizes.
output_sizes() {
    rm -f "$out" "$floor_out" "$echo_out"
    if [ "$echo_file" = 1 ]; then
        "$exe" "$1" 120 "$out" >"$echo_out"
        echo_bytes=$(wc -c <"$echo_out")
    else
        echo_bytes=$("$exe" "$1" 120 "$out" | wc -c)
    fi
    vok_bytes=$(wc -c <"$out")
    rm -f "$out" "$echo_out"
    local floor_echo
    if [ "$echo_file" = 1 ]; then
        "$copy_floor" "$1" "$floor_out" "$vok_bytes" "$echo_bytes" >"$echo_out"
        floor_echo=$(wc -c <"$echo_out")
    else
        floor_echo=$("$copy_floor" "$1" "$floor_out" "$vok_bytes" "$echo_bytes" | wc -c)
    fi
    if [ "$(wc -c <"$floor_out")" != "$vok_bytes" ] || [ "$floor_echo" != "$echo_bytes" ]; then
        echo "run.sh: the floor wrote $(wc -c <"$floor_out") and $floor_echo bytes for $1," \
            "pax2vok $vok_bytes and $echo_bytes" >&2
        exit 1
    fi
    rm -f "$floor_out" "$echo_out"
}

# The commands timed on a pax file, in the order they are timed, their
# names (the columns of the tables) and the variables each runs with:
# pax2vok, the baseline right after it so that the two meet the same load,
# the floor, then the others. DEST is where the converters write, FLOOR_DEST
# where the floor does; the plain converter and cat are left out when SLOW
# is 0. Sets names, commands and envs.
timed_commands() {
    local file="$1" dest="$2" floor_dest="$3" slow="$4"
    output_sizes "$file"
    names=(pax2vok)
    commands=("$exe $file 120 $dest")
    envs=("$exe_env")
    if [ -n "$baseline" ]; then
        names+=(base)
        commands+=("$baseline $file 120 $dest")
        envs+=("$baseline_env")
    fi
    names+=(floor "wc -l")
    commands+=("$copy_floor $file $floor_dest $vok_bytes $echo_bytes" "wc -l $file")
    envs+=("" "")
    if [ "$slow" = 1 ]; then
        names+=(plain cat)
        commands+=("$plain_convert $file 120 $dest" "cat $file")
        envs+=("" "")
    fi
}

# The column of a name in the rounds files (1-based).
column_of() {
    local k
    for k in "${!names[@]}"; do
        if [ "${names[k]}" = "$1" ]; then
            echo $((k + 1))
            return
        fi
    done
}

# The two tables of the kinds timed: each command's time (the median over
# the rounds), and each as a ratio to the floor (the median of the rounds'
# ratios), with pax2vok's ratio to the baseline. Arguments: the printf format
# of a time in ms, then the kinds; each kind's rounds are in
# build/bench/KIND.rounds and its size in bytes in build/bench/KIND.bytes.
# With hyperfine, the same two tables again for the processor time (user
# and system) from build/bench/KIND.cpu: on a busy machine a command also
# waits for the processor, which its processor time does not count.
print_tables() {
    local time_format="$1"
    shift
    print_table_pair "$time_format" "time" rounds "$@"
    local kind
    for kind in "$@"; do
        [ -s "$build/$kind.cpu" ] || return 0
    done
    print_table_pair "$time_format" "processor time (user + system)" cpu "$@"
}

# The two tables of print_tables from the rounds files build/bench/KIND.EXT.
# Arguments: the format of a time, what is timed, EXT, the kinds.
print_table_pair() {
    local time_format="$1" what="$2" ext="$3"
    shift 3
    local floor k kind times ratios
    floor=$(column_of floor)
    echo "-- $what, ms"
    row "%9s" kind "${names[@]}" "MB/s"
    for kind in "$@"; do
        times=()
        for k in "${!names[@]}"; do
            times+=("$(column "$build/$kind.$ext" $((k + 1)) | awk '{ print $1 * 1e3 }')")
        done
        times+=("$(awk -v b="$(cat "$build/$kind.bytes")" -v t="${times[0]}" 'BEGIN { print b / t / 1e3 }')")
        # shellcheck disable=SC2046,SC2059
        row "%9s" "$kind" $(printf "$time_format " "${times[@]:0:${#names[@]}}") \
            "$(printf "%.0f" "${times[${#names[@]}]}")"
    done
    echo "-- $what as a ratio to the floor's (the floor is 1.00)"
    local heads=()
    for k in "${!names[@]}"; do
        [ "$k" = $((floor - 1)) ] || heads+=("${names[k]}")
    done
    [ -n "$baseline" ] && heads+=("x base")
    row "%9s" kind "${heads[@]}"
    for kind in "$@"; do
        ratios=()
        for k in "${!names[@]}"; do
            [ "$k" = $((floor - 1)) ] || ratios+=("$(ratio "$build/$kind.$ext" $((k + 1)) "$floor")")
        done
        [ -n "$baseline" ] && ratios+=("$(ratio "$build/$kind.$ext" 1 2)")
        # shellcheck disable=SC2046
        row "%9s" "$kind" $(printf "%.2f " "${ratios[@]}")
    done
}

# The least and the most of the numbers of a file, one a line: "lo-hi".
spread() {
    awk -v f="$2" 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
                   END { if (NR == 0) print "-"; else printf "%" f "-%" f "\n", lo, hi }' "$1"
}

# From its call on this shell, and so every command it starts, runs on the
# processors asked for (--cpus); the build and the files made before it had
# them all.
pin_to_cpus() {
    if [ -n "$cpus" ]; then
        taskset -pc "$cpus" $$ >/dev/null
        pinned=", pinned to processors $cpus"
    else
        pinned=""
    fi
}

if [ "$ratio_table" = 1 ]; then
    # The table of ratios alone: each repetition times every kind in turn,
    # each a number of rounds; a ratio of a repetition is the median of its
    # rounds' ratios, and the table gives the least and the most over the
    # repetitions. The utf16 kind is timed beside its own text in UTF-8 (the
    # same lines, decoded once by iconv), and every kind with SSE2 and the
    # portable way of the same build (PAX2VOK_WAYS), where the processor is
    # an x86 one.
    ratio_kinds=""
    for kind in $kinds; do
        [ "$kind" = small ] || ratio_kinds="$ratio_kinds $kind"
    done
    ways=0
    case "$(uname -m)" in x86_64 | i?86 | amd64) ways=1 ;; esac
    dir="$build/ratios"
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "== files of $size_mb MB in build/bench/data"
    for kind in $ratio_kinds; do
        file=$(pax_file "$kind" "$size_mb")
        if [ "$kind" = utf16 ]; then
            text="${file%.pax}.utf8.pax"
            if [ ! -f "$text" ] || [ "$file" -nt "$text" ]; then
                tail -c +3 "$file" | iconv -f UTF-16LE -t UTF-8 >"$text"
            fi
        fi
    done
    pin_to_cpus
    if [ "$use_hyperfine" = 1 ]; then
        how="hyperfine $(hyperfine --version | awk '{ print $2 }')"
        : >"$build/hyperfine.log"
    else
        how="own loop"
    fi
    echo "== ratios: $repeats repetitions of $rounds rounds of $runs runs each ($how)$pinned"
    echo "   vok into a fresh name; echo lines to /dev/null or into a fresh file"
    [ -z "$exe_env" ] || echo "   pax2vok runs with $exe_env"
    [ -z "$baseline" ] || echo "   base: $baseline${baseline_env:+ with $baseline_env}"
    for repeat in $(seq "$repeats"); do
        for kind in $ratio_kinds; do
            file=$(pax_file "$kind" "$size_mb")
            cat "$file" >/dev/null
            # Echo lines to /dev/null: pax2vok, the baseline, the floor, and
            # the others pax2vok is set against.
            echo_file=0
            echo_dest=/dev/null
            timed_commands "$file" "$out" "$floor_out" 0
            floor=$(column_of floor)
            timed=(0)
            [ -z "$baseline" ] || timed+=(1)
            timed+=($((floor - 1)))
            if [ "$ways" = 1 ]; then
                names+=(sse2 portable)
                commands+=("$exe $file 120 $out" "$exe $file 120 $out")
                envs+=("$exe_env PAX2VOK_WAYS=sse2" "$exe_env PAX2VOK_WAYS=portable")
                timed+=($((${#names[@]} - 2)) $((${#names[@]} - 1)))
            fi
            if [ "$kind" = utf16 ]; then
                text="${file%.pax}.utf8.pax"
                cat "$text" >/dev/null
                names+=(utf8)
                commands+=("$exe $text 120 $out")
                envs+=("$exe_env")
                timed+=($((${#names[@]} - 1)))
            fi
            # The column of each name among those timed (1-based).
            declare -A at=()
            for k in "${!timed[@]}"; do
                at[${names[${timed[k]}]}]=$((k + 1))
            done
            rounds_file="$dir/$kind.$repeat.null"
            : >"$rounds_file"
            for _ in $(seq "$rounds"); do
                time_commands "$runs" "${timed[@]}" >>"$rounds_file"
            done
            column "$rounds_file" 1 | awk -v b="$(wc -c <"$file")" '{ print b / $1 / 1e9 }' >>"$dir/$kind.speed"
            ratio "$rounds_file" 1 "${at[floor]}" >>"$dir/$kind.floor_null"
            [ -z "$baseline" ] || ratio "$rounds_file" 1 "${at[base]}" >>"$dir/$kind.base"
            if [ "$ways" = 1 ]; then
                ratio "$rounds_file" "${at[portable]}" "${at[sse2]}" >>"$dir/$kind.portable"
            fi
            [ "$kind" != utf16 ] || ratio "$rounds_file" 1 "${at[utf8]}" >>"$dir/$kind.utf8"
            # Echo lines into a file: pax2vok and the floor.
            echo_file=1
            echo_dest="$echo_out"
            timed_commands "$file" "$out" "$floor_out" 0
            rounds_file="$dir/$kind.$repeat.file"
            : >"$rounds_file"
            for _ in $(seq "$rounds"); do
                time_commands "$runs" 0 $(($(column_of floor) - 1)) >>"$rounds_file"
            done
            ratio "$rounds_file" 1 2 >>"$dir/$kind.floor_file"
            rm -f "$out" "$floor_out" "$echo_out"
        done
    done
    echo
    echo "-- the least-the most of $repeats repetitions; x: the ratio of times (below 1: pax2vok faster)"
    printf "%-7s %11s %19s %19s %13s %16s" kind "GB/s" "x floor, echo null" "x floor, echo file" \
        "utf16 x utf8" "portable x sse2"
    [ -z "$baseline" ] || printf " %11s" "x base"
    echo
    for kind in $ratio_kinds; do
        printf "%-7s %11s %19s %19s %13s %16s" "$kind" "$(spread "$dir/$kind.speed" .2f)" \
            "$(spread "$dir/$kind.floor_null" .2f)" "$(spread "$dir/$kind.floor_file" .2f)" \
            "$( [ -f "$dir/$kind.utf8" ] && spread "$dir/$kind.utf8" .2f || echo -)" \
            "$( [ -f "$dir/$kind.portable" ] && spread "$dir/$kind.portable" .2f || echo -)"
        [ -z "$baseline" ] || printf " %11s" "$(spread "$dir/$kind.base" .3f)"
        echo
    done
    echo "(each repetition's rounds: build/bench/ratios)"
    exit 0
fi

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

pin_to_cpus

# Where the output goes, and the variables a converter runs with.
if [ "$echo_file" = 1 ]; then
    where="vok into a fresh name, echo lines into a fresh file (build/bench/data/echo.out)"
else
    where="vok into a fresh name, echo lines to /dev/null"
fi
if [ "$over" = 1 ]; then
    where="${where/a fresh name/an existing file of the same size}"
    where="${where/a fresh file/an existing file of the same size}"
fi
[ -z "$exe_env" ] || where="$where; pax2vok runs with $exe_env"
[ -z "$baseline_env" ] || where="$where; base runs with $baseline_env"

if [ "$use_hyperfine" = 1 ]; then
    how="hyperfine $(hyperfine --version | awk '{ print $2 }'), $runs runs a round (its warnings: build/bench/hyperfine.log)"
    : >"$build/hyperfine.log"
else
    how="own loop, $runs runs a round"
fi
if [ -n "$large_kinds" ]; then
    echo "== timing: $rounds rounds, $how$pinned"
    echo "   $where"
    echo "   floor: the same reads and writes as pax2vok makes, without converting"
    echo "   plain: bench/plain_convert, a stdio converter (fgets, printf)"
    if [ -n "$baseline" ]; then
        echo "   base: $baseline"
    fi
    if [ "$lean" = 1 ]; then
        echo "   without the plain converter and cat (--lean)"
    fi
fi
for kind in $large_kinds; do
    file=$(pax_file "$kind" "$size_mb")
    wc -c <"$file" >"$build/$kind.bytes"
    # Warm the page cache: every command reads the file from memory.
    cat "$file" >/dev/null
    timed_commands "$file" "$out" "$floor_out" $((1 - lean))
    results="$build/$kind.rounds"
    cpu_rounds="$build/$kind.cpu"
    : >"$results"
    : >"$cpu_rounds"
    for _ in $(seq "$rounds"); do
        time_commands "$runs" "${!commands[@]}" >>"$results"
    done
    cpu_rounds=""
done
if [ -n "$large_kinds" ]; then
    echo
    # shellcheck disable=SC2086
    print_tables "%.1f" $large_kinds
fi
rm -f "$out" "$floor_out" "$echo_out"

if [ "$small_kind" = 1 ]; then
    # A tune of a few kilobytes, converted one process a file: start-up and
    # all. Its bytes are those of the mixed kind.
    file=$(pax_file mixed 0.002)
    wc -c <"$file" >"$build/small.bytes"
    cat "$file" >/dev/null
    echo
    if [ "$use_hyperfine" = 1 ]; then
        how="hyperfine -N, $small_runs runs of each a round"
        timed_commands "$file" "$out" "$floor_out" 1
    else
        how="own loop of $small_runs runs of each a round"
        timed_commands "$file" @OUT@ @OUT@.floor 1
    fi
    echo "== small: a $(cat "$build/small.bytes")-byte pax file, one process a run; $rounds rounds, $how$pinned"
    echo "   $where"
    echo
    results="$build/small.rounds"
    cpu_rounds="$build/small.cpu"
    : >"$results"
    : >"$cpu_rounds"
    for _ in $(seq "$rounds"); do
        if [ "$use_hyperfine" = 1 ]; then
            time_commands "$small_runs" "${!commands[@]}" >>"$results"
        else
            time_loops "$small_runs" "${!commands[@]}" >>"$results"
        fi
    done
    cpu_rounds=""
    print_tables "%.3f" small
    printf "%-7s %9.2f\n" "x plain" "$(ratio "$results" 1 "$(column_of plain)")"
    rm -f "$out" "$floor_out" "$echo_out"
fi

# Peak RSS (KiB) and minor page faults of one run of pax2vok on a file
# (GNU time, Debian package "time"; 0 without it).
rss_and_faults() {
    rm -f "$out"
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "%M %R" -o "$build/time.txt" "$exe" "$1" 120 "$out" >/dev/null
        tail -n 1 "$build/time.txt"
    else
        echo "0 0"
    fi
    rm -f "$out"
}

echo
if [ ! -x /usr/bin/time ]; then
    echo "(no /usr/bin/time: peak RSS shows as 0; apt-get install time)"
fi
if [ "$sizes" = 1 ]; then
    # Each size of the mixed kind as its own file, timed against the floor
    # in alternating rounds like the kinds, with as many runs a round as
    # make about 100 MB (from 3 up to the small kind's runs).
    if [ "$use_hyperfine" = 1 ]; then
        how="hyperfine -N"
    else
        how="own loop"
    fi
    echo "== time per byte and memory as the input grows (mixed): $rounds rounds, $how$pinned"
    echo
    printf "%-9s %10s %9s %9s %8s %11s %8s\n" size time "ns/byte" "floor" "x floor" "peak RSS" faults
    for size in 0.001 0.01 0.1 1 10 100 1000; do
        file=$(pax_file mixed "$size")
        bytes=$(wc -c <"$file")
        cat "$file" >/dev/null
        n=$(awk -v s="$size" -v most="$small_runs" 'BEGIN { n = int(100 / s); print n < 3 ? 3 : (n > most ? most : n) }')
        results="$build/size.rounds"
        : >"$results"
        if [ "$use_hyperfine" = 1 ] || [ "$bytes" -gt 1000000 ]; then
            timed_commands "$file" "$out" "$floor_out" 0
            for _ in $(seq "$rounds"); do
                time_commands "$n" 0 $(($(column_of floor) - 1)) >>"$results"
            done
        else
            timed_commands "$file" @OUT@ @OUT@.floor 0
            for _ in $(seq "$rounds"); do
                time_loops "$n" 0 $(($(column_of floor) - 1)) >>"$results"
            done
        fi
        read -r rss_kib faults < <(rss_and_faults "$file")
        awk -v s="$size" -v b="$bytes" -v t="$(column "$results" 1)" -v f="$(column "$results" 2)" \
            -v r="$(ratio "$results" 1 2)" -v m="$rss_kib" -v pf="$faults" \
            'BEGIN { printf "%9s %8.3fms %9.2f %9.2f %8.2f %7.2f MiB %8d\n",
                     (s < 1 ? s * 1000 " KB" : s " MB"), t * 1e3, t / b * 1e9, f / b * 1e9, r,
                     m / 1024, pf }'
    done
    rm -f "$out" "$floor_out" "$echo_out"
else
    echo "== peak memory and time as the input grows (mixed)"
    printf "%-9s %12s %10s %9s\n" size "peak RSS" time "MB/s"
    for size in $rss_sizes; do
        file=$(pax_file mixed "$size")
        bytes=$(wc -c <"$file")
        cat "$file" >/dev/null
        read -r rss_kib _ < <(rss_and_faults "$file")
        seconds=$(for _ in 1 2 3 4 5; do time_once "$exe_env" "$exe" "$file" 120 "$out"; done | median)
        awk -v s="$size" -v r="$rss_kib" -v t="$seconds" -v b="$bytes" \
            'BEGIN { printf "%6s MB %8.2f MiB %8.1f ms %9.0f\n", s, r / 1024, t * 1e3, (t > 0 ? b / t / 1e6 : 0) }'
    done
    rm -f "$out" "$echo_out"
fi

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
