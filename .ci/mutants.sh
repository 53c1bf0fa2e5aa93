#!/usr/bin/env bash
# CI, by hand only (CI_STEPS=mutants .ci/run): a report of which small faults
# the test suite misses, in the default build and in the SSE2-only build.
# A report, never a gate: this step does not fail for a survivor, nor for a
# mutant that no longer matches the code (it says so in the table).
source "$(dirname "$0")/common.sh"
set +e
ci_install mutants
tests/mutants/run.sh || echo "the mutation run could not be made (status $?)"
tests/mutants/run.sh -DPAX2VOK_NO_AVX2=ON || echo "the mutation run could not be made (status $?)"
exit 0
