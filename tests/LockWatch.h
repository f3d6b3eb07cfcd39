// Watches the locks a thread takes. The test binary defines the lock calls
// of the C library itself (pthread_mutex_lock, the timed locks, the
// read-write locks and the condition waits, which take their mutex again);
// each passes on to the next definition (the sanitizer's or the library's).
// On a watched thread every lock that can make the thread wait is looked at
// as it is taken: a mutex must inherit priority, a read-write lock never
// does. A try-lock never waits and is not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lockwatch
{
// Does the interposition reach the lock calls in this build? (False where
// the lock calls never pass through the binary's own definitions.)
bool Active();
// Watch the calling thread from now on / no longer.
void WatchThisThread();
void StopWatchingThisThread();
// Locks taken on a watched thread that do not inherit priority, one entry
// per lock (its address) with the first place that took it.
struct Finding
{
    const void* lock;
    const char* call;       // "pthread_mutex_lock", ...
    std::string where;      // the caller, as the symbols tell it
};
std::vector<Finding> Findings();
// Locks looked at on watched threads so far.
long Checked();
void Reset();
} // namespace lockwatch
