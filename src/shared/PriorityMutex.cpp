#include "shared/PriorityMutex.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
bool Init(pthread_mutex_t& m, bool recursive, bool inherit)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    bool ok = !recursive || pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0;
    if (ok && inherit)
        ok = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0;
    ok = ok && pthread_mutex_init(&m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

[[noreturn]] void Fail(const char* what, int error)
{
    std::fprintf(stderr, "lock: %s failed: %s\n", what, std::strerror(error));
    std::abort();
}

// Make the lock, priority-inheriting where the system allows it; true when
// it inherits.
bool Make(pthread_mutex_t& m, bool recursive)
{
    // A system may offer the protocol yet refuse its locking (no
    // priority-inheriting futexes): tried once, else a plain lock.
    if (Init(m, recursive, true))
    {
        if (pthread_mutex_lock(&m) == 0)
        {
            pthread_mutex_unlock(&m);
            return true;
        }
        pthread_mutex_destroy(&m);
    }
    if (!Init(m, recursive, false))
        Fail("making the lock", 0);
    return false;
}
} // namespace

PriorityMutex::PriorityMutex(bool recursive) : inherits(Make(mutex, recursive)) {}

PriorityMutex::~PriorityMutex()
{
    pthread_mutex_destroy(&mutex);
}

void PriorityMutex::lock()
{
    // A lock that cannot be taken leaves no safe way on: the state it guards
    // would be shared unguarded.
    if (const int e = pthread_mutex_lock(&mutex); e != 0)
        Fail("locking", e);
}

void PriorityMutex::unlock()
{
    pthread_mutex_unlock(&mutex);
}

bool PriorityMutex::try_lock()
{
    return pthread_mutex_trylock(&mutex) == 0;
}

PriorityCondition::PriorityCondition()
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (const int e = pthread_cond_init(&cond, &attr); e != 0)
        Fail("making the condition", e);
    pthread_condattr_destroy(&attr);
}

PriorityCondition::~PriorityCondition()
{
    pthread_cond_destroy(&cond);
}

void PriorityCondition::wait(PriorityMutex& lock)
{
    pthread_cond_wait(&cond, &lock.native());
}

void PriorityCondition::waitUntil(PriorityMutex& lock, double monotonicSeconds)
{
    // Rounded up: the wait never ends before the deadline.
    const double whole = std::floor(monotonicSeconds);
    timespec when {};
    when.tv_sec = (time_t) whole;
    when.tv_nsec = (long) std::ceil((monotonicSeconds - whole) * 1e9);
    if (when.tv_nsec >= 1000000000L)
    {
        ++when.tv_sec;
        when.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&cond, &lock.native(), &when);
}

void PriorityCondition::notifyAll()
{
    pthread_cond_broadcast(&cond);
}
