#!/usr/bin/env bash
# Install, build and run every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/env.sh

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=address,undefined -DZELTO_BENCH=OFF \
      -DZELTO_FUZZ=ON
cmake --build build/asan -j "$JOBS"
(cd build/asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest -j "$JOBS" --output-on-failure -LE serial && \
 ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -L serial)

# A short pass of each fuzz driver, fixed seed (fuzz/README.md runs them long).
for driver in SequenceFuzz:20000 SettingsFuzz:5000 MidiInputFuzz:30000 ScriptFuzz:3000 ExportFuzz:10000; do
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    timeout 300 "build/asan/fuzz/${driver%%:*}" --seed 1 --count "${driver##*:}"
done
# The settings once more, the message loop running longer than any save delay
# after every start: nothing writes the file before exit.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  timeout 300 build/asan/fuzz/SettingsFuzz --seed 1 --count 4 --run-loop 1

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELTO_SANITIZE=thread -DZELTO_BENCH=OFF
cmake --build build/tsan -j "$JOBS" --target zelto_tests
# Pinned to two cores, as a small CI machine has: a threaded test that passes
# on many cores can still starve on two. The first two of the CPUs this run may
# use: a runner's CPU set need not hold CPUs 0 and 1.
TWO_CPUS=$(scripts/first-cpus.sh 2)
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   taskset -c "$TWO_CPUS" ctest -j 2 --output-on-failure -R 'Threaded')
