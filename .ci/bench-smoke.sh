#!/usr/bin/env bash
# CI: proves that the benchmark command works, on tiny files (seconds, not
# minutes). The figures it prints mean nothing at this size.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x /usr/bin/time ]; then
    apt-get install -y -qq --no-install-recommends time >/dev/null
fi
# The script's own timing loop, which CI has without hyperfine.
bench/run.sh 2 --rounds 1 --runs 1 --rss-sizes "1 4" --no-hyperfine --micro
