#!/usr/bin/env bash
# scripts/first-cpus.sh names the first CPUs of the set this process may use,
# whatever numbers that set holds, and the list it gives pins a process there.
set -u
SCRIPT="$(dirname "$0")/../scripts/first-cpus.sh"
fail() { echo "FAIL: $*"; exit 1; }
command -v taskset >/dev/null || { echo "SKIP: no taskset"; exit 77; }

mapfile -t ALLOWED < <(python3 -c 'import os; print("\n".join(str(c) for c in sorted(os.sched_getaffinity(0))))')
N=${#ALLOWED[@]}
[ "$N" -ge 1 ] || fail "no CPU allowed"

check() {   # the CPU set to run in, then the list expected for "2" and for "1"
  local set="$1" two="$2" one="$3" got
  got=$(taskset -c "$set" "$SCRIPT" 2) || fail "script failed in set $set"
  [ "$got" = "$two" ] || fail "in set $set: two CPUs '$got', expected '$two'"
  got=$(taskset -c "$set" "$SCRIPT" 1) || fail "script failed in set $set"
  [ "$got" = "$one" ] || fail "in set $set: one CPU '$got', expected '$one'"
  taskset -c "$set" taskset -c "$two" true || fail "cannot pin to '$two' inside set $set"
}

# The whole allowed set, as the test run has it.
if [ "$N" -ge 2 ]; then check "$(IFS=,; echo "${ALLOWED[*]}")" "${ALLOWED[0]},${ALLOWED[1]}" "${ALLOWED[0]}"; fi
# A set without its lowest CPU (a runner given CPUs 2 and 3, say).
if [ "$N" -ge 3 ]; then check "${ALLOWED[1]},${ALLOWED[2]}" "${ALLOWED[1]},${ALLOWED[2]}" "${ALLOWED[1]}"; fi
# Two CPUs with a gap between them, given in the wrong order.
if [ "$N" -ge 4 ]; then check "${ALLOWED[3]},${ALLOWED[1]}" "${ALLOWED[1]},${ALLOWED[3]}" "${ALLOWED[1]}"; fi
# A single CPU: one is all there is.
check "${ALLOWED[$((N - 1))]}" "${ALLOWED[$((N - 1))]}" "${ALLOWED[$((N - 1))]}"

# --pairs: every allowed CPU in exactly one pair of two (an odd one out left
# out), each pair one that a process can be pinned to; a single CPU is its own.
pairs() {   # the CPU set to run in, then the pairs expected, space-separated
  local set="$1" want="$2" got p
  got=$(taskset -c "$set" "$SCRIPT" --pairs | tr '\n' ' ') || fail "--pairs failed in set $set"
  [ "$got" = "$want " ] || fail "in set $set: pairs '$got', expected '$want '"
  for p in $got; do taskset -c "$set" taskset -c "$p" true || fail "cannot pin to pair '$p' inside set $set"; done
}
pairs "${ALLOWED[0]}" "${ALLOWED[0]}"
if [ "$N" -ge 3 ]; then pairs "${ALLOWED[2]},${ALLOWED[0]},${ALLOWED[1]}" "${ALLOWED[0]},${ALLOWED[1]}"; fi
if [ "$N" -ge 4 ]; then
  pairs "${ALLOWED[0]},${ALLOWED[1]},${ALLOWED[2]},${ALLOWED[3]}" "${ALLOWED[0]},${ALLOWED[1]} ${ALLOWED[2]},${ALLOWED[3]}"
fi
echo "PASS"
