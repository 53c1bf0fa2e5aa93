#!/usr/bin/env bash
# CI: the dispatch of the fast ways on processors without AVX2 and BMI. A
# Release build's unit and end-to-end tests run under QEMU's user-mode
# emulation as a Nehalem (SSE4.2, no AVX) and as a Core 2 Duo (SSSE3): the
# dispatcher must choose the SSE2 way there, every way it offers must hold
# against the model, and the program must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq --no-install-recommends cmake g++ libgtest-dev qemu-user >/dev/null
fi

build=build/qemu-cpu
cmake --preset release -B "$build" -DPAX2VOK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j8 --target pax2vok_exe unit_tests e2e_tests >/dev/null

for cpu in Nehalem core2duo; do
  echo "-- qemu-x86_64 -cpu $cpu"
  PAX2VOK_EXPECT_WAYS="sse2 portable" qemu-x86_64 -cpu "$cpu" "$build/tests/unit_tests" \
    --gtest_brief=1
  PAX2VOK_EXE="$(pwd)/$build/pax2vok" PAX2VOK_WRAPPER="qemu-x86_64 -cpu $cpu" \
    "$build/tests/e2e/e2e_tests" --gtest_brief=1
done
