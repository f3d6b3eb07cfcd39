#!/usr/bin/env bash
# The first N (default 2) of the CPUs this process may use, as a list for
# `taskset -c`: a runner's CPU set need not hold CPUs 0 and 1.
# With --pairs: every two of them, a pair a line, as lists for `taskset -c`
# (an odd one out is left out, unless it is the only CPU).
set -euo pipefail
exec python3 -c '
import os, sys
cpus = sorted(os.sched_getaffinity(0))
if sys.argv[1] == "--pairs":
    for i in range(0, max(len(cpus) - 1, 1), 2):
        print(",".join(str(c) for c in cpus[i:i + 2]))
else:
    print(",".join(str(c) for c in cpus[:int(sys.argv[1])]))
' "${1:-2}"
