#include "logic/LogicLock.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Depth of the logic lock on this thread.
thread_local int lockDepth = 0;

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

LogicMutex& logicMutex()
{
    // Never destroyed: a thread still ending at exit may take it.
    static LogicMutex* m = new LogicMutex;
    return *m;
}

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

LogicGuard::LogicGuard(LogicMutex& m) : mutex(m)
{
    mutex.lock();
    ++lockDepth;
}

LogicGuard::~LogicGuard()
{
    --lockDepth;
    mutex.unlock();
}

bool LogicLockHeld()
{
    return lockDepth > 0;
}
