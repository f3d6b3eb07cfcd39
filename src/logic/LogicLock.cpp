#include "logic/LogicLock.h"

std::recursive_mutex& logicMutex()
{
    static std::recursive_mutex m;
    return m;
}
