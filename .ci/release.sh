#!/usr/bin/env bash
# CI: the whole test suite in optimised builds, with g++ and with clang++
# ("ci-release-gcc", "ci-release-clang": build/ci-release-*), warnings as
# errors. The optimiser finds what a Debug build hides.
source "$(dirname "$0")/common.sh"

ci_install release

for preset in ci-release-gcc ci-release-clang; do
  echo "-- $preset"
  # The qemu-cpu check builds in the g++ folder too (see there).
  with_build_lock "$preset" cmake --preset "$preset"
  with_build_lock "$preset" cmake --build --preset "$preset"
  ctest --preset "$preset"
done
