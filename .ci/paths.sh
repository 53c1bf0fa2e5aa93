#!/usr/bin/env bash
# CI: the whole test suite in the builds that leave the faster code out:
# SSE2 code only, without the AVX2 code chosen at run time ("ci-no-avx2", as
# on processors without AVX2), and plain C++ only ("ci-portable", the code
# other processors run). Optimised, warnings as errors.
source "$(dirname "$0")/common.sh"

ci_install paths

for preset in ci-no-avx2 ci-portable; do
  echo "-- $preset"
  cmake --workflow --preset "$preset"
done
