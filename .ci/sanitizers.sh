#!/usr/bin/env bash
# CI: the whole test suite under AddressSanitizer and UBSan ("asan" preset:
# build/asan). Any sanitizer report aborts the test that made it.
source "$(dirname "$0")/common.sh"

ci_install sanitizers

cmake --workflow --preset asan
