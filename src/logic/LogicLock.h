// The one lock that serialises the logic between the tick thread and the
// message thread. Every entry into the logic from outside takes it; it is
// recursive so that nested entries (a pad handler that merges the display)
// cost nothing.
#pragma once

#include <mutex>

std::recursive_mutex& logicMutex();
using LogicGuard = std::lock_guard<std::recursive_mutex>;
#define LOGIC_LOCK LogicGuard logicGuard_(logicMutex())
