#include "logic/LogicLock.h"

namespace
{
// Depth of the logic lock on this thread.
thread_local int lockDepth = 0;
} // namespace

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
