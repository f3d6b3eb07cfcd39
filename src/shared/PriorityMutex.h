// A lock that inherits priority. The tick thread runs with realtime
// scheduling where the system grants it; every lock it takes is shared with
// slower threads (the message thread, the audio thread, the controller's
// paced sender at a lower priority). A holder preempted by other work would
// keep the tick waiting for as long as the scheduler chooses, so each such
// lock inherits priority: while the tick waits, the holder runs at the tick's
// priority until it lets go. (This helps only when the tick really runs
// realtime; where the system refuses that, every thread competes at normal
// priority anyway.) A plain lock where the system offers none that inherits.
#pragma once

#include <pthread.h>

class PriorityMutex
{
public:
    explicit PriorityMutex(bool recursive = false);
    ~PriorityMutex();
    PriorityMutex(const PriorityMutex&) = delete;
    PriorityMutex& operator=(const PriorityMutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

    // Does the lock inherit priority here? (False where the system offers no
    // priority-inheriting mutex.)
    bool inheritsPriority() const { return inherits; }
    // For a condition that waits on this lock (pthread_cond_wait); not for
    // a recursive one.
    pthread_mutex_t& native() { return mutex; }

private:
    pthread_mutex_t mutex;
    bool inherits = false;
};

// A condition to wait on with a PriorityMutex, on the monotonic clock (a
// std::condition_variable only waits on a std::mutex, which inherits
// nothing). Signalling takes no lock of the waiter's.
class PriorityCondition
{
public:
    PriorityCondition();
    ~PriorityCondition();
    PriorityCondition(const PriorityCondition&) = delete;
    PriorityCondition& operator=(const PriorityCondition&) = delete;

    // With the lock held (not a recursive one). May return early.
    void wait(PriorityMutex& lock);
    // The same, until the monotonic clock reaches the deadline (seconds).
    void waitUntil(PriorityMutex& lock, double monotonicSeconds);
    void notifyAll();

private:
    pthread_cond_t cond;
};
