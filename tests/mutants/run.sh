#!/usr/bin/env bash
# Mutation run: puts each small fault of mutants.tsv into a scratch copy of
# the source, one at a time, rebuilds it and runs the whole test suite, and
# prints which faults the suite caught (killed) and which it missed
# (survived). A tool to find gaps in the tests, not a pass mark: it fails
# only when it cannot run at all (the suite fails with no fault in, or the
# build cannot be made), never for a survivor.
#
#   tests/mutants/run.sh [cmake options...]
#
# The options go to the scratch build's configure step, e.g.
# -DPAX2VOK_NO_AVX2=ON or -DPAX2VOK_PORTABLE=ON to build the other ways, or
# -DCMAKE_CXX_COMPILER=clang++. The copy is of the working tree as it
# stands, uncommitted changes included. Environment:
#   MUTANTS_LIST     the list of mutants (default: mutants.tsv beside this)
#   MUTANTS_ONLY     run only the mutants whose description matches this
#                    (an extended regular expression, e.g. 'SSE2|plain')
#   MUTANTS_JOBS     build and test jobs (default: the cores)
#   MUTANTS_TIMEOUT  seconds a single test may take (default 120)
#   MUTANTS_KEEP     set to keep the scratch folder
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
list=${MUTANTS_LIST:-$here/mutants.tsv}
jobs=${MUTANTS_JOBS:-$(nproc)}
timeout=${MUTANTS_TIMEOUT:-120}
only=${MUTANTS_ONLY:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pax2vok-mutants.XXXXXX")
if [[ -z ${MUTANTS_KEEP:-} ]]; then
    trap 'rm -rf "$scratch"' EXIT
fi
src=$scratch/src
build=$scratch/build
mkdir -p "$src"
# Read from a copy, so that the list can be edited while a run goes on.
cp "$list" "$scratch/mutants" || exit 2

# The working tree's files (tracked and new, not ignored), as they stand.
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$src" -xf - || {
    echo "cannot copy the source to $src" >&2
    exit 2
}

echo "scratch copy: $src"
# A plain Release build without the presets' -Werror (a fault may well
# raise a warning) and without a compiler launcher.
if ! cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER= \
    -DPAX2VOK_BUILD_BENCH=OFF "$@" >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    exit 2
fi

build_it() {
    cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1
}

# Runs the suite; gives the names of the tests that failed in $failed.
run_suite() {
    local log=$scratch/ctest.log
    (cd "$build" && ctest -j "$jobs" --timeout "$timeout" --stop-on-failure) >"$log" 2>&1
    local status=$?
    failed=$(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Child aborted|Subprocess killed|Not Run|ILLEGAL|BUS error|OTHER_FAULT|INTERRUPT|NUMERICAL).*/\1/p' "$log" |
        sed 's/ *# GetParam.*//' | head -n 3 | paste -sd ',' - | sed 's/,/, /g')
    return $status
}

echo "building the unchanged copy and running the suite on it..."
if ! build_it; then
    tail -n 40 "$scratch/build.log" >&2
    exit 2
fi
if ! run_suite; then
    echo "the suite fails with no fault in it; nothing to learn from mutants:" >&2
    tail -n 30 "$scratch/ctest.log" >&2
    exit 2
fi

# Counts the places where the text stands in the file.
occurrences() {
    perl -0777 -ne 'BEGIN { $find = shift @ARGV } my $n = () = /\Q$find\E/g; print $n' "$2" "$1"
}

# Replaces the one place.
replace_once() {
    perl -0777 -i -pe 'BEGIN { $find = shift @ARGV; $with = shift @ARGV } s/\Q$find\E/$with/' \
        "$2" "$3" "$1"
}

declare -a rows
killed=0
survived=0
stale=0
unbuilt=0
number=0
while IFS= read -r line || [[ -n $line ]]; do
    [[ -z $line || $line == \#* ]] && continue
    IFS=$'\t' read -r file find with what extra <<<"$line"
    number=$((number + 1))
    if [[ -z ${what:-} || -n ${extra:-} ]]; then
        rows+=("$(printf '%-9s %3d  %s' "MALFORMED" "$number" "$line")")
        stale=$((stale + 1))
        continue
    fi
    if [[ -n $only && ! $what =~ $only ]]; then
        continue
    fi
    target=$src/$file
    count=0
    [[ -f $target ]] && count=$(occurrences "$target" "$find")
    if [[ $count != 1 ]]; then
        why="text not found"
        [[ -f $target ]] || why="no such file"
        [[ $count -gt 1 ]] && why="text found $count times"
        rows+=("$(printf '%-9s %3d  %-28s %s [%s]' "STALE" "$number" "$file" "$what" "$why")")
        stale=$((stale + 1))
        continue
    fi
    cp "$target" "$scratch/original"
    replace_once "$target" "$find" "$with"
    printf '%3d %-28s %s ... ' "$number" "$file" "$what"
    if ! build_it; then
        outcome="NO BUILD"
        detail=$(grep -m1 'error' "$scratch/build.log" | cut -c1-100)
        unbuilt=$((unbuilt + 1))
    elif run_suite; then
        outcome="SURVIVED"
        detail=""
        survived=$((survived + 1))
    else
        outcome="killed"
        detail="by ${failed:-the suite}"
        killed=$((killed + 1))
    fi
    echo "$outcome"
    rows+=("$(printf '%-9s %3d  %-28s %s  %s' "$outcome" "$number" "$file" "$what" "$detail")")
    # Back as it was; the next build recompiles what the fault touched.
    cp -p "$scratch/original" "$target"
    touch "$target"
done <"$scratch/mutants"

echo
echo "Mutants of $(basename "$list") (build options: ${*:-none})"
printf '%-9s %3s  %-28s %s\n' "outcome" "#" "file" "fault"
for row in "${rows[@]}"; do
    echo "$row"
done
echo
echo "killed $killed, survived $survived, did not build $unbuilt, stale $stale"
exit 0
