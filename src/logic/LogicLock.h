// The one lock that serialises the logic between the tick thread and the
// message thread. Every entry into the logic from outside takes it; it is
// recursive so that nested entries (a pad handler that merges the display)
// cost nothing.
//
// The tick thread runs with realtime scheduling where the system grants it,
// and waits for this lock; the other holders run at normal priority. A holder
// preempted by other work on a loaded machine would keep the tick waiting for
// as long as the scheduler chooses, so the lock inherits priority: while the
// tick waits, the holder runs at the tick's priority until it lets go. (This
// helps only when the tick really runs realtime; where the system refuses
// that, every thread competes at normal priority anyway.)
#pragma once

#include "shared/PriorityMutex.h"

class LogicMutex : public PriorityMutex
{
public:
    LogicMutex() : PriorityMutex(true) {}
};

LogicMutex& logicMutex();

// Holds the logic lock for a scope and counts this thread's depth.
class LogicGuard
{
public:
    explicit LogicGuard(LogicMutex& m);
    ~LogicGuard();
    LogicGuard(const LogicGuard&) = delete;
    LogicGuard& operator=(const LogicGuard&) = delete;

private:
    LogicMutex& mutex;
};

// Does this thread hold the logic lock?
bool LogicLockHeld();

#define LOGIC_LOCK LogicGuard logicGuard_(logicMutex())
