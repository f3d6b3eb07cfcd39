// The tick grid: a tick is due when the time since start reaches the next
// grid time (less 0.5 ms); at most one tick runs per call, and the next grid
// time advances by exact periods of 60 / (timebase x bpm) seconds, so callback
// jitter never accumulates into drift and ticks missed during a stall are
// caught up one per call.
#pragma once

#include <functional>

class TickClock
{
public:
    // startTimeSec: the high-resolution clock at start, in seconds. The first
    // tick falls one second later.
    void start(double startTimeSec);
    // One 1 ms callback: returns true when a tick ran.
    bool callback();

    double startTime = 0.0;
    double next = 1.0;
    // What a tick runs (the logic's tick procedure unless replaced).
    std::function<void()> onTick;
};
