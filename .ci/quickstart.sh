#!/usr/bin/env bash
# CI: the README's quick start and its install block as a new user meets
# them. The commands are taken from README.md itself, so the two cannot drift
# apart: the first sh block under "## Quick start", and the sh block after
# "To install". They run in a fresh clone of this checkout (its committed
# state): once with the default compiler, once with CXX=clang++. The
# converted example must equal examples/morning.vok byte for byte.
#
# The install block runs as it stands, but into scratch folders instead of
# the machine's own: `cmake --install` under DESTDIR, `dpkg -i` into a root
# of its own (dpkg --root), and `man` with MANPATH set to the manual pages
# installed there. Then the installed binary converts the installed example,
# and `man -M PREFIX/share/man pax2vok` must show the page, naming the
# example where it was installed.
source "$(dirname "$0")/common.sh"
source cmake/example-checks.sh

ci_install quickstart

# A block's command lines; comments and blank lines are left out. The block
# is the first sh block after the first line that starts with MARK.
block_commands() {
  awk -v mark="$2" '
    index($0, mark) == 1 { found = 1 }
    found && !in_block && /^```sh$/ { in_block = 1; next }
    in_block && /^```$/ { exit }
    in_block && !/^[[:space:]]*(#|$)/ { print }
  ' "$1"
}

# Runs the command lines of the array named by $3 in the clone $1 with the
# compiler $2 (default: the one CMake finds), each in a strict shell of its
# own; the environment of the caller comes along.
run_commands() {
  local clone=$1 compiler=$2 command
  local -n lines=$3
  for command in "${lines[@]}"; do
    echo "-- $compiler: $command"
    if [ "$compiler" = default ]; then
      (cd "$clone" && env -u CXX bash -euo pipefail -c "$command")
    else
      (cd "$clone" && CXX=$compiler bash -euo pipefail -c "$command")
    fi
  done
}

# dpkg for the install block: `dpkg -i` installs into the scratch root
# (whose packages the package's dependencies are not among), anything else
# is dpkg itself.
dpkg() {
  if [ "${1:-}" = -i ]; then
    shift
    command dpkg --root="$PAX2VOK_SCRATCH_ROOT" --force-depends -i "$@"
  else
    command dpkg "$@"
  fi
}
export -f dpkg

# Checks what an install put under the folder ROOT with the prefix PREFIX
# (the path the installed files name): the binary converts the example
# installed beside it, and man finds the page, which names that example.
check_installed() {
  local root=$1 prefix=$2 what=$3 out file
  local example=$prefix/share/doc/pax2vok/examples/morning.pax
  out=$(mktemp -d)
  for file in "$prefix/bin/pax2vok" "$example" "$prefix/share/man/man1/pax2vok.1.gz"; do
    [ -f "$root$file" ] || { echo "error: $what: $file was not installed" >&2; exit 1; }
  done
  "$root$prefix/bin/pax2vok" "$root$example" 120 "$out/morning.vok" >"$out/morning.out"
  morning_echo "$out/expected.out"
  check_bytes examples/morning.vok "$out/morning.vok" "$what: the installed example's vok file"
  check_bytes "$out/expected.out" "$out/morning.out" "$what: the installed example's echo lines"
  MANPAGER=cat MANWIDTH=200 man -M "$root$prefix/share/man" pax2vok >"$out/page"
  if ! grep -q '^PAX2VOK(1)' "$out/page" || ! grep -qF "$ pax2vok $example 120 morning.vok" "$out/page"; then
    echo "error: $what: man -M $root$prefix/share/man pax2vok does not show the page naming $example:" >&2
    cat "$out/page" >&2
    failed=1
  fi
  rm -rf "$out"
  echo "-- $what: $prefix/bin/pax2vok converts $example; man shows the page"
}

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for compiler in default clang++; do
  clone=$work/$compiler
  git clone -q "$root" "$clone"
  mapfile -t commands < <(block_commands "$clone/README.md" "## Quick start")
  mapfile -t install < <(block_commands "$clone/README.md" "To install")
  if [ "${#commands[@]}" = 0 ] || [ "${#install[@]}" = 0 ]; then
    echo "error: README.md has no sh block under \"## Quick start\" or after \"To install\"" >&2
    exit 1
  fi
  run_commands "$clone" "$compiler" commands
  failed=0
  check_bytes "$clone/examples/morning.vok" "$clone/morning.vok" "$compiler: morning.vok"
  [ "$failed" = 0 ] || exit 1
  echo "-- $compiler: morning.vok equals examples/morning.vok"

  stage=$work/$compiler-stage
  export DESTDIR=$stage PAX2VOK_SCRATCH_ROOT=$work/$compiler-root
  export MANPATH=$stage/usr/local/share/man MANPAGER=cat
  mkdir -p "$PAX2VOK_SCRATCH_ROOT/var/lib/dpkg/info" "$PAX2VOK_SCRATCH_ROOT/var/lib/dpkg/updates"
  touch "$PAX2VOK_SCRATCH_ROOT/var/lib/dpkg/status"
  run_commands "$clone" "$compiler" install
  unset DESTDIR PAX2VOK_SCRATCH_ROOT MANPATH MANPAGER
  check_installed "$stage" /usr/local "$compiler: cmake --install"
  check_installed "$work/$compiler-root" /usr "$compiler: the package"
  [ "$failed" = 0 ] || exit 1
done
