#!/usr/bin/env bash
# CI: cross builds for 64-bit ARM ("ci-aarch64") and for s390x, a big-endian
# machine ("ci-s390x"), whose whole test suites (unit, model, end to end)
# run under QEMU's user-mode emulation. GoogleTest is built for the target
# from /usr/src/googletest. Without QEMU there is no test of these builds,
# so a machine that cannot install it fails here; it never skips.
source "$(dirname "$0")/common.sh"

ci_install cross
require_tools "the cross builds cannot be tested" \
  aarch64-linux-gnu-g++ s390x-linux-gnu-g++ qemu-aarch64 qemu-s390x

for preset in ci-aarch64 ci-s390x; do
  echo "-- $preset"
  cmake --workflow --preset "$preset"
done
