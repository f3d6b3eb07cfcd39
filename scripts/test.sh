#!/usr/bin/env bash
# Install, build and run every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then under ThreadSanitizer every non-serial test
# in which a second thread of the program runs (all but the "onethread" ones;
# the ASan run fails a "onethread" test that starts a thread).
# Every stage runs even after another has failed; the end shows which stages
# passed, failed or could not run, and how long each took, and the exit
# status is non-zero when any did not pass.
# The ThreadSanitizer build runs beside the ASan suite, and the fuzz drivers
# (one core each) beside each other, to use the cores a stage leaves idle.
# The real program's tests run alone.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || { echo "test.sh: installing the dependencies failed" >&2; exit 1; }
. scripts/env.sh

STAGES=()
RESULTS=()
SECONDS_TAKEN=()
FAILED=0
INSTALL_SECONDS=$SECONDS    # the shell counts from its start

# record NAME STATUS SECONDS: how a stage ended.
record()
{
    STAGES+=("$1")
    SECONDS_TAKEN+=("$3 s")
    if [ "$2" -eq 0 ]; then
        RESULTS+=("passed")
    else
        RESULTS+=("FAILED (exit $2)")
        FAILED=1
    fi
}

# stage NAME COMMAND...: runs the command and records how it ended.
stage()
{
    local name="$1" start=$SECONDS rc
    shift
    echo "=== stage: $name"
    "$@"
    rc=$?
    record "$name" "$rc" "$((SECONDS - start))"
    return "$rc"
}

# start_beside COMMAND...: starts a stage in the background, its output kept
# aside; end_beside NAME COMMAND... (the same command) waits for it, shows its
# output and records it as the stage NAME, with the time it ran.
declare -A BESIDE=()
BESIDE_COUNT=0
start_beside()
{
    local file="$LOGS/beside.$((BESIDE_COUNT++))"
    (
        start=$SECONDS
        "$@" > "$file.out" 2>&1
        echo "$? $((SECONDS - start))" > "$file.end"
    ) &
    BESIDE[$*]="$! $file"
}
end_beside()
{
    local name="$1" pid file rc took
    shift
    read -r pid file <<< "${BESIDE[$*]}"
    wait "$pid"
    echo "=== stage: $name (ran beside the others)"
    cat "$file.out"
    read -r rc took < "$file.end" || { rc=1; took=0; }
    record "$name" "$rc" "$took"
}

# skip NAME WHY: a stage that could not run.
skip()
{
    STAGES+=("$1")
    RESULTS+=("SKIPPED ($2)")
    SECONDS_TAKEN+=("-")
    FAILED=1
}

summary()
{
    echo
    echo "=== test.sh summary"
    local i
    for i in "${!STAGES[@]}"; do
        printf '  %-28s %7s  %s\n' "${STAGES[$i]}" "${SECONDS_TAKEN[$i]}" "${RESULTS[$i]}"
    done
    printf '  %-28s %7s\n' "installing" "$INSTALL_SECONDS s" "all" "$SECONDS s"
    # ctest's own closing count of each suite run, unchanged.
    local log
    for log in "$LOGS"/asan.log "$LOGS"/serial.log "$LOGS"/tsan.*.log; do
        if [ -f "$log" ]; then
            echo "ctest ($(basename "$log" .log)):"
            grep -h "tests passed" "$log"
        fi
    done
    return 0
}

export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1

# CTest lists the test program's cases at its first run after a build; two
# runs started together would both write the list, each case twice. So the
# list is made once, right after the build.
list_tests() { (cd "$1" && ctest -N > /dev/null); }
# The test builds carry line tables only: a sanitizer's report still names the
# file and line of every frame, and the compiler writes a fifth less.
DEBUG_FLAGS=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
asan_build()
{
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${DEBUG_FLAGS[@]}" -DZELTO_SANITIZE=address,undefined \
          -DZELTO_BENCH=OFF -DZELTO_FUZZ=ON && cmake --build build/asan -j "$JOBS" && list_tests build/asan
}
# Each ctest run's output is shown whole, and kept for the summary.
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
asan_tests() { (cd build/asan && ctest -j "$JOBS" --output-on-failure -LE serial) | tee "$LOGS/asan.log"; }
serial_tests() { (cd build/asan && ctest --output-on-failure -L serial) | tee "$LOGS/serial.log"; }
# The time-out only guards against a hang: a loaded two-core runner may take
# several times as long as an idle one.
fuzz_pass() { timeout 1200 "build/asan/fuzz/$1" --seed 1 --count "$2"; }
# The settings once more, the message loop running longer than any save delay
# after every start: nothing writes the file before exit.
settings_loop() { timeout 300 build/asan/fuzz/SettingsFuzz --seed 1 --count 4 --run-loop 1; }
tsan_build()
{
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${DEBUG_FLAGS[@]}" -DZELTO_SANITIZE=thread \
          -DZELTO_BENCH=OFF && cmake --build build/tsan -j "$JOBS" --target zelto_tests && list_tests build/tsan
}
# Every non-serial test in which a second thread of the program runs (all
# but the "onethread" ones; the test instrument's included), each pinned to
# two cores, as a small CI machine has: a threaded test that passes on many
# cores can still starve on two. Where there are more cores, the tests are
# dealt out to one run per pair of cores (by their number in the list, so
# that each takes its share of every suite); each test still runs on two.
# A runner's CPU set need not hold CPUs 0 and 1. The tests that start no
# thread ran under ASan, which checked that they start none.
tsan_tests()
{
    local pairs i rc=0
    mapfile -t pairs < <(scripts/first-cpus.sh --pairs) || return 1
    [ "${#pairs[@]}" -ge 1 ] || return 1
    for i in "${!pairs[@]}"; do
        (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            taskset -c "${pairs[$i]}" ctest -j 2 --output-on-failure --no-tests=error -LE '^(serial|onethread)$' \
                -I "$((i + 1)),,${#pairs[@]}") > "$LOGS/tsan.$i.log" 2>&1 &
    done
    for i in "${!pairs[@]}"; do
        wait -n || rc=1
    done
    for i in "${!pairs[@]}"; do
        [ "${#pairs[@]}" -gt 1 ] && echo "--- ThreadSanitizer run $((i + 1)) of ${#pairs[@]}, on CPUs ${pairs[$i]}"
        cat "$LOGS/tsan.$i.log"
    done
    return "$rc"
}

FUZZ="SequenceFuzz:20000 SettingsFuzz:5000 MidiInputFuzz:30000 ScriptFuzz:3000 ExportFuzz:10000"
if stage "ASan build" asan_build; then
    start_beside tsan_build
    stage "ASan suite (non-serial)" asan_tests
    # The real program's tests drive its windows with paced input: they run
    # alone, with nothing beside them.
    end_beside "TSan build" tsan_build
    TSAN_BUILT="${RESULTS[-1]}"
    stage "ASan suite (serial)" serial_tests
    # A short pass of each fuzz driver, fixed seed (fuzz/README.md runs them
    # long); each runs on one core, so they run side by side.
    for driver in $FUZZ; do
        start_beside fuzz_pass "${driver%%:*}" "${driver##*:}"
    done
    for driver in $FUZZ; do
        end_beside "fuzz ${driver%%:*}" fuzz_pass "${driver%%:*}" "${driver##*:}"
    done
    stage "fuzz SettingsFuzz (loop)" settings_loop
else
    for s in "ASan suite (non-serial)" "ASan suite (serial)"; do skip "$s" "ASan build failed"; done
    for driver in $FUZZ; do skip "fuzz ${driver%%:*}" "ASan build failed"; done
    skip "fuzz SettingsFuzz (loop)" "ASan build failed"
    stage "TSan build" tsan_build
    TSAN_BUILT="${RESULTS[-1]}"
fi

if [ "$TSAN_BUILT" = passed ]; then
    stage "TSan suite (non-serial)" tsan_tests
else
    skip "TSan suite (non-serial)" "TSan build failed"
fi

summary
exit "$FAILED"
