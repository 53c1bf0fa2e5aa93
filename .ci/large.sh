#!/usr/bin/env bash
# CI: an optimised build ("large" preset: build/large; only the executable
# and the generator are built) converts a pax file of more than 4 GiB made on
# the fly through a FIFO (tests/large). It takes a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

if [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq --no-install-recommends cmake g++ libgtest-dev >/dev/null
fi

cmake --workflow --preset large
