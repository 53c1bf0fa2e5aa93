#!/usr/bin/env bash
# CI: the dispatch of the fast ways on processors without AVX2 and BMI. The
# optimised build's ("ci-release-gcc") unit and end-to-end tests run under QEMU's user-mode
# emulation as a Nehalem (SSE4.2, no AVX) and as a Core 2 Duo (SSSE3): the
# dispatcher must choose the SSE2 way there, every way it offers must hold
# against the model, and the program must give the same bytes.
source "$(dirname "$0")/common.sh"

ci_install qemu-cpu

# The optimised g++ build of the release check, in the folder both share:
# whichever comes first builds it, the other waits and finds it built.
build=build/ci-release-gcc
with_build_lock ci-release-gcc cmake --preset ci-release-gcc >/dev/null
with_build_lock ci-release-gcc cmake --build --preset ci-release-gcc \
  --target pax2vok_exe unit_tests e2e_tests >/dev/null

for cpu in Nehalem core2duo; do
  echo "-- qemu-x86_64 -cpu $cpu"
  PAX2VOK_EXPECT_WAYS="sse2 portable" qemu-x86_64 -cpu "$cpu" "$build/tests/unit_tests" \
    --gtest_brief=1
  PAX2VOK_EXE="$(pwd)/$build/pax2vok" PAX2VOK_WRAPPER="qemu-x86_64 -cpu $cpu" \
    "$build/tests/e2e/e2e_tests" --gtest_brief=1
done
