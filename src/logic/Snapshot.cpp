// Snapshots: up to eight stored versions of each track's steps, recalled and
// kept in Snapshot mode while the track plays on.
#include "logic/Logic.h"
#include <cstring>

stepData_t sdSS[NUM_TRACKS][8][MAX_STEPS];
u8 stackSize[NUM_TRACKS] = {};
stepData_t sdSSBuf[8][MAX_STEPS];
u8 trkSS = 0;
u8 activeSlot = 0;
u32 isKeptSlot[8] = {};
u8 isSnapShotOpe = 0;

namespace
{
// Buffer slots in use for the edited track.
int SlotsInUse()
{
    return trkSS < NUM_TRACKS ? juce::jmin((int) stackSize[trkSS], 8) : 0;
}
} // namespace

void EnterSnapshotMode()
{
    LOGIC_LOCK;
    ModeSwitch(VM_SNAPSHOT);
    if (viewMode != VM_SNAPSHOT || actvTrk >= NUM_TRACKS)
        return;
    activeSlot = 0;
    const u8 t = actvTrk;
    if (isSemitoneKb)
        SemitoneKeyboard(0);
    if (stepPhase == 3)
        stepPhase = 0;
    isReqClrBlink = 1;

    // Slot 0 is the track as it is now, not kept; the stored snapshots
    // follow, kept. With eight stored the oldest does not fit beside it.
    trkSS = t;
    const int n = juce::jmin((int) stackSize[t], 7);
    std::memcpy(sdSSBuf[0], sd[t], sizeof sdSSBuf[0]);
    for (auto& kept : isKeptSlot)
        kept = 0;
    for (int i = 1; i <= n; ++i)
    {
        std::memcpy(sdSSBuf[i], sdSS[t][i - 1], sizeof sdSSBuf[i]);
        isKeptSlot[i] = 1;
    }
    stackSize[t] = (u8) (n + 1);
    isSnapShotOpe = 0;
    ReleaseKeyboardNotes();
}

void OpeSnapshotMode(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    if (stat != PAD_ON || trkSS >= NUM_TRACKS)
        return;
    const int used = SlotsInUse();
    if (pad >= 40 && pad <= 47)
    {
        // Recall into the edited track (even when a script made another
        // track active meanwhile); the active slot again goes back to the
        // state on entry. Beyond the slots in use the active slot is written
        // again, undoing edits made meanwhile.
        const int s = pad - 40;
        if (s < used)
            activeSlot = (u8) (s == activeSlot ? 0 : s);
        std::memcpy(sd[trkSS], sdSSBuf[activeSlot & 7], sizeof sd[trkSS]);
        isSnapShotOpe = 1;
    }
    else if (pad >= 48 && pad <= 55)
    {
        const int s = pad - 48;
        if (s < used)
            isKeptSlot[s] = isKeptSlot[s] ? 0 : 1;
        isSnapShotOpe = 1;
    }
}

// Leaving Snapshot mode: keep the marked slots of the working buffer, in order.
void LeaveSnapshotMode()
{
    isSnapShotOpe = 0;
    dispBlink[VM_SNAPSHOT][48] = D_OFF;
    if (trkSS >= NUM_TRACKS)
        return;
    const int n = SlotsInUse();
    int kept = 0;
    for (int slot = 0; slot < n; ++slot)
    {
        if (!isKeptSlot[slot])
            continue;
        std::memcpy(sdSS[trkSS][kept], sdSSBuf[slot], sizeof sdSS[trkSS][kept]);
        ++kept;
    }
    stackSize[trkSS] = (u8) kept;
}
