#!/usr/bin/env bash
# CI: the README's quick start as a new user meets it. The commands are taken
# from the first sh block under "## Quick start" in README.md itself, so the
# two cannot drift apart, and run in a fresh clone of this checkout (its
# committed state): once with the default compiler, once with CXX=clang++.
# The converted example must equal examples/morning.vok byte for byte.
source "$(dirname "$0")/common.sh"
source cmake/example-checks.sh

ci_install quickstart

# The block's command lines; comments and blank lines are left out.
quick_start_commands() {
  awk '
    /^## / { in_section = ($0 == "## Quick start") }
    in_section && !in_block && /^```sh$/ { in_block = 1; next }
    in_block && /^```$/ { exit }
    in_block && !/^[[:space:]]*(#|$)/ { print }
  ' "$1"
}

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for compiler in default clang++; do
  clone=$work/$compiler
  git clone -q "$root" "$clone"
  mapfile -t commands < <(quick_start_commands "$clone/README.md")
  if [ "${#commands[@]}" = 0 ]; then
    echo "error: README.md has no sh block under \"## Quick start\"" >&2
    exit 1
  fi
  for command in "${commands[@]}"; do
    echo "-- $compiler: $command"
    if [ "$compiler" = default ]; then
      (cd "$clone" && env -u CXX bash -euo pipefail -c "$command")
    else
      (cd "$clone" && CXX=$compiler bash -euo pipefail -c "$command")
    fi
  done
  failed=0
  check_bytes "$clone/examples/morning.vok" "$clone/morning.vok" "$compiler: morning.vok"
  [ "$failed" = 0 ] || exit 1
  echo "-- $compiler: morning.vok equals examples/morning.vok"
done
