#!/usr/bin/env bash
# CI: proves that the benchmark command works, on tiny files (seconds, not
# minutes). The figures it prints mean nothing at this size.
source "$(dirname "$0")/common.sh"
ci_install bench-smoke
# The script's own timing loop, which CI has without hyperfine.
bench/run.sh 2 --rounds 1 --runs 1 --rss-sizes "1 4" --no-hyperfine --micro
# The table of ratios, one repetition.
bench/run.sh 2 --ratios --rounds 1 --runs 1 --repeats 1 --no-hyperfine
