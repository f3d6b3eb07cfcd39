#!/usr/bin/env bash
# The first N (default 2) of the CPUs this process may use, as a list for
# `taskset -c`: a runner's CPU set need not hold CPUs 0 and 1.
set -euo pipefail
exec python3 -c '
import os, sys
n = int(sys.argv[1])
print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:n]))
' "${1:-2}"
