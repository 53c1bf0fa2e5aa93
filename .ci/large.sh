#!/usr/bin/env bash
# CI: an optimised build ("large" preset: build/large; only the executable
# and the generator are built) converts a pax file of more than 4 GiB made on
# the fly through a FIFO (tests/large). It takes a few seconds.
source "$(dirname "$0")/common.sh"

ci_install large

cmake --workflow --preset large
