#!/usr/bin/env bash
# CI: the whole test suite under AddressSanitizer and UBSan ("asan" preset:
# build/asan). Any sanitizer report aborts the test that made it.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq --no-install-recommends cmake g++ libgtest-dev >/dev/null
fi

cmake --workflow --preset asan
