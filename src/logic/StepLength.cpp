// How long a step lasts, and what state it is in.
//
// One length rule serves playback, the step audition, the step display, the
// MIDI-file export and scripts: every caller goes through CalcStepLength.
#include "logic/Logic.h"
#include <algorithm>
#include <climits>

namespace
{
int ClampToInt(int64_t v)
{
    return (int) std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2);
}
} // namespace

StepLen CalcStepLength(const stepData_t& step, const trackData_t& track, int Q, int swingBase)
{
    const int64_t m = step.lenMul;
    const int64_t d = step.lenDiv == 0 ? 1 : step.lenDiv;                   // divisor 0 counts as 1
    const int64_t v = NOTEVAL2LEN[std::min<int>(track.noteVal, 5)];        // never index past the table
    const bool triplet = track.triplet != 0;

    // The plain length: a multiplier 1, divisor 1 step of "1/4" lasts Q ticks,
    // two thirds of that as a triplet.
    const int64_t L0 = (m * Q * v * (triplet ? 2 : 1)) / (d * (triplet ? 24 : 8));

    StepLen r;
    r.L0 = ClampToInt(L0);
    if (step.swingResp == 0)
    {
        r.L = r.L0;
    }
    else
    {
        // The swing value is a fraction of a quarter note (in swingBase
        // ticks), applied as the same fraction of the step.
        const int64_t a = swingBase > 0 ? (L0 * track.swing) / swingBase : 0;
        r.L = ClampToInt(step.swingSide != 0 ? L0 + a : L0 - a);
    }
    // A step whose length comes out as nothing or less is skipped, on either
    // swing side: a lengthened step with a swing below -Q would otherwise get
    // a negative gate point and a counter that never reaches its end.
    r.noLength = r.L <= 0;
    r.Lc = std::max(r.L, 0);
    return r;
}

StepLen StepLength(u8 trk, u8 step)
{
    if (trk >= NUM_TRACKS || step >= TrackSteps(trk))
        return { 0, 0, 0, true };
    return CalcStepLength(sd[trk][step], td[trk], timebase, timebase);
}

int StepLc(u8 trk, u8 step)
{
    return StepLength(trk, step).Lc;
}

int GatePoint(u8 gateLevel, int Lc)
{
    const int g = std::min<int>(gateLevel, 3);
    return ((g + 1) * std::max(Lc, 0)) / 4;
}

u8 GetStepState(u8 trk, u8 step)
{
    if (trk >= NUM_TRACKS)
        return ST_OFF;
    if (step >= TrackSteps(trk))
        return ST_OFF;
    if (StepLength(trk, step).noLength)
        return ST_SKIP;
    const stepData_t& st = sd[trk][step];
    if (st.skip != 0)
        return ST_SKIP;
    if (st.tieMute == 1)
        return ST_TIE;
    if (st.tieMute != 0)
        return ST_MUTE;
    if (CountNotes(st) == 0)
        return ST_OFF;
    return ST_ON;
}

int CountNotes(const stepData_t& step)
{
    int n = 0;
    for (u8 note : step.notes)
        n += note != NONE;
    return n;
}

void SortNotes(stepData_t& step)
{
    // Ascending; the empty slots (255) come last by themselves. Six values:
    // an insertion sort, which whole-sequence edits call thousands of times.
    u8* n = step.notes;
    constexpr int count = (int) (sizeof(step.notes) / sizeof(step.notes[0]));
    for (int i = 1; i < count; ++i)
    {
        const u8 v = n[i];
        int j = i;
        for (; j > 0 && n[j - 1] > v; --j)
            n[j] = n[j - 1];
        n[j] = v;
    }
}

int TrackSteps(u8 trk)
{
    if (trk >= NUM_TRACKS)
        return 0;
    // The block count is 1..4; never let a stray value reach past the 128 steps.
    return std::clamp<int>(td[trk].blocks, 1, 4) * STEPS_PER_BLOCK;
}
