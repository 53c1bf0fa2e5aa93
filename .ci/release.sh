#!/usr/bin/env bash
# CI: the whole test suite in optimised builds, with g++ and with clang++
# ("ci-release-gcc", "ci-release-clang": build/ci-release-*), warnings as
# errors. The optimiser finds what a Debug build hides.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq --no-install-recommends cmake g++ clang libgtest-dev >/dev/null
fi

for preset in ci-release-gcc ci-release-clang; do
  echo "-- $preset"
  cmake --workflow --preset "$preset"
done
