// The one lock that serialises the logic between the tick thread and the
// message thread. Every entry into the logic from outside takes it; it is
// recursive so that nested entries (a pad handler that merges the display)
// cost nothing.
#pragma once

#include <mutex>

std::recursive_mutex& logicMutex();

// Holds the logic lock for a scope and counts this thread's depth.
class LogicGuard
{
public:
    explicit LogicGuard(std::recursive_mutex& m);
    ~LogicGuard();
    LogicGuard(const LogicGuard&) = delete;
    LogicGuard& operator=(const LogicGuard&) = delete;

private:
    std::recursive_mutex& mutex;
};

// Does this thread hold the logic lock?
bool LogicLockHeld();

#define LOGIC_LOCK LogicGuard logicGuard_(logicMutex())
