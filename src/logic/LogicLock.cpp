#include "logic/LogicLock.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Depth of the logic lock on this thread.
thread_local int lockDepth = 0;

bool Init(pthread_mutex_t& m, bool inherit)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0;
    if (ok && inherit)
        ok = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0;
    ok = ok && pthread_mutex_init(&m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

[[noreturn]] void Fail(const char* what, int error)
{
    std::fprintf(stderr, "logic lock: %s failed: %s\n", what, std::strerror(error));
    std::abort();
}
} // namespace

LogicMutex::LogicMutex()
{
    // A system may offer the protocol yet refuse its locking (no
    // priority-inheriting futexes): tried once, else a plain recursive lock.
    if (Init(mutex, true))
    {
        if (pthread_mutex_lock(&mutex) == 0)
        {
            pthread_mutex_unlock(&mutex);
            inherits = true;
            return;
        }
        pthread_mutex_destroy(&mutex);
    }
    if (!Init(mutex, false))
        Fail("making the lock", 0);
}

LogicMutex::~LogicMutex()
{
    pthread_mutex_destroy(&mutex);
}

void LogicMutex::lock()
{
    // A lock that cannot be taken leaves no safe way on: the logic's state
    // would be shared unguarded.
    if (const int e = pthread_mutex_lock(&mutex); e != 0)
        Fail("locking", e);
}

void LogicMutex::unlock()
{
    pthread_mutex_unlock(&mutex);
}

bool LogicMutex::try_lock()
{
    return pthread_mutex_trylock(&mutex) == 0;
}

LogicMutex& logicMutex()
{
    // Never destroyed: a thread still ending at exit may take it.
    static LogicMutex* m = new LogicMutex;
    return *m;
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
