#include "app/TickClock.h"
#include "logic/Logic.h"

void TickClock::start(double startTimeSec)
{
    startTime = startTimeSec;
    next = 1.0;
}

bool TickClock::callback()
{
    const double t = seams().hiResMillis() * 0.001 - startTime;
    if (t < next - 0.0005)
        return false;
    if (onTick)
        onTick();
    else
        TickProc();
    // Read after the tick: a tempo change applies from the next period on.
    double tb, tempo;
    {
        LOGIC_LOCK;
        tb = timebase > 0 ? (double) timebase : 24.0;
        tempo = bpm > 0 ? (double) bpm : 1.0;
    }
    next += 60.0 / (tb * tempo);
    return true;
}
