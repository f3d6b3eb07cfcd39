// Walking the steps of a track's selection. A selection whose first step lies
// after its last wraps over the end of the track: it runs from the first step
// to the track's last step and on from step 0 to the last selected step.
#pragma once

#include "logic/Logic.h"

// Number of steps of a track (blocks x 32), kept within the step arrays.
inline int StepsOfTrack(u8 trk)
{
    if (trk >= NUM_TRACKS)
        return 0;
    const int n = (int) td[trk].blocks * STEPS_PER_BLOCK;
    return n < 0 ? 0 : (n > MAX_STEPS ? MAX_STEPS : n);
}

// Is step s inside the selection begin..end of a track of n steps?
inline bool StepInRange(int s, u8 begin, u8 end, int n)
{
    if (begin == NONE || end == NONE || s < 0 || s >= n)
        return false;
    if (begin <= end)
        return s >= begin && s <= end;
    return s >= begin || s <= end;
}

// Calls f(step) for every step of the selection from `from` on, in playing
// order, never beyond the track's last step.
template <typename F>
void ForEachStepInRange(u8 from, u8 end, int n, F&& f)
{
    if (from == NONE || end == NONE || n <= 0)
        return;
    if (from <= end)
    {
        for (int s = from; s <= end && s < n; ++s)
            f(s);
    }
    else
    {
        for (int s = from; s < n; ++s)
            f(s);
        for (int s = 0; s <= end && s < n; ++s)
            f(s);
    }
}
