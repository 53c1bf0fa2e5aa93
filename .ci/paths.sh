#!/usr/bin/env bash
# CI: the whole test suite in the builds that leave the faster code out:
# SSE2 code only, without the AVX2 code chosen at run time ("ci-no-avx2", as
# on processors without AVX2), and plain C++ only ("ci-portable", the code
# other processors run). Optimised, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq --no-install-recommends cmake g++ libgtest-dev >/dev/null
fi

for preset in ci-no-avx2 ci-portable; do
  echo "-- $preset"
  cmake --workflow --preset "$preset"
done
