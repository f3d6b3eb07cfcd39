#include "logic/LogicLock.h"

std::recursive_mutex& logicMutex()
{
    static std::recursive_mutex m;
    return m;
}

namespace
{
// Depth of the logic lock on this thread.
thread_local int lockDepth = 0;
} // namespace

LogicGuard::LogicGuard(std::recursive_mutex& m) : mutex(m)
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
