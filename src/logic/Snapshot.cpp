// Snapshots. The slots live here; the Snapshot mode pads come later.
#include "logic/Logic.h"

stepData_t sdSS[NUM_TRACKS][8][MAX_STEPS];
u8 stackSize[NUM_TRACKS] = {};
stepData_t sdSSBuf[8][MAX_STEPS];
u8 trkSS = 0;
u8 activeSlot = 0;
u32 isKeptSlot[8] = {};
u8 isSnapShotOpe = 0;

void OpeSnapshotMode(u8, padstat_t) {}

// Leaving Snapshot mode: keep the marked slots of the working buffer, in order.
void LeaveSnapshotMode()
{
    isSnapShotOpe = 0;
    dispBlink[VM_SNAPSHOT][48] = D_OFF;
    if (trkSS >= NUM_TRACKS)
        return;
    const int n = juce::jmin((int) stackSize[trkSS], 8);
    int kept = 0;
    for (int slot = 0; slot < n; ++slot)
    {
        if (!isKeptSlot[slot])
            continue;
        for (int s = 0; s < MAX_STEPS; ++s)
            sdSS[trkSS][kept][s] = sdSSBuf[slot][s];
        ++kept;
    }
    stackSize[trkSS] = (u8) kept;
}
