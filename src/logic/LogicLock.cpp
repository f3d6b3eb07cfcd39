#include "logic/LogicLock.h"
#include "logic/Logic.h"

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
    const bool outermost = --lockDepth == 0;
    mutex.unlock();
    if (outermost)
        FlushPacedCtrl();
}

bool LogicLockHeld()
{
    return lockDepth > 0;
}
