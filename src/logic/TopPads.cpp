// Top pads 64..71: the active track and its displayed block, the track
// mutes, and the length of the selected steps, by the top-pad page that the
// dispatcher sets in Main mode.
#include "logic/Logic.h"
#include "logic/StepRange.h"

u8 isTPMLock = 0;
u8 isReqRstStD = 0;

namespace
{
constexpr u8 TOP_FIRST = 64;
constexpr u8 TOP_LAST = 71;

// The next divisor offered by a length pad of multiplier m (1..8): the
// lengths m, m/2, m/3 ... that the pad cycles through.
u8 NextDivisor(u8 m, u8 d)
{
    static const u8 cycle1[] = { 1, 2, 3, 4 };
    static const u8 cycle2[] = { 1, 3 };
    static const u8 cycle3[] = { 1, 2, 4 };
    const u8* cycle = nullptr;
    int len = 0;
    switch (m)
    {
        case 1: cycle = cycle1; len = 4; break;
        case 2: cycle = cycle2; len = 2; break;
        case 3: cycle = cycle3; len = 3; break;
        case 4: cycle = cycle2; len = 2; break;
        default: return 1;
    }
    for (int i = 0; i < len; ++i)
        if (cycle[i] == d)
            return cycle[(i + 1) % len];
    return 1;   // a divisor outside the cycle starts it again
}

// A length pad on the length page: set or cycle the first selected step's
// length and give it to the rest of the selection.
void LengthPress(u8 pad)
{
    const u8 m = PAD2STM[pad];
    const u8 t = actvTrk;
    const u8 s = stepSelBegin;
    if (m > 7 || t >= NUM_TRACKS || s == NONE)
        return;
    const int n = StepsOfTrack(t);
    if (s >= n)
        return;

    if (GetStepState(t, s) == ST_SKIP)
    {
        dispFlash[ST2PAD[m]] = D_GREEN;
        return;
    }
    stepData_t& st = sd[t][s];
    if (st.lenMul != m + 1)
    {
        st.lenMul = (u8) (m + 1);
        st.lenDiv = 1;
        isReqRstStD = 0;
    }
    else if (isReqRstStD)
    {
        st.lenDiv = 1;
        isReqRstStD = 0;
    }
    else
    {
        st.lenDiv = NextDivisor(st.lenMul, st.lenDiv);
    }

    if (stepSelEnd != NONE && stepSelEnd != s)
        ForEachStepInRange(s, stepSelEnd, n, [&](int s2) {
            if (GetStepState(t, (u8) s2) == ST_SKIP)
                return;
            sd[t][s2].lenMul = st.lenMul;
            sd[t][s2].lenDiv = st.lenDiv;
        });
    stmDispPhase = 1;
}

// After a track or block pad: Property mode redraws its value and drops an
// item selection; Scale mode recounts the tones while pad 30 is held.
void RefreshOtherModes(u8 formerSelBegin, bool recountTones)
{
    if (viewMode == VM_PROPERTY)
    {
        ChangeAndDispProp(0);
        if (PropItemSelected())
        {
            stepSelBegin = stepSelEnd = NONE;
            stepPhase = 0;
        }
        if (formerSelBegin < MAX_STEPS)
            dispBlinkLS[VM_PROPERTY][formerSelBegin] = D_OFF;
        stateBuf = 255;
    }
    else if (recountTones && viewMode == VM_SCALE && isPadOn[30])
    {
        CntNoteInTone();
    }
}

void BlockPress(u8 pad, u8 b)
{
    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;
    if (b != actvBlk[t])
    {
        if (b >= td[t].blocks)
        {
            dispFlash[pad] = D_AMBER;
        }
        else
        {
            actvBlk[t] = b;
            PlayByStep(255);
            ReleaseKeyboardNotes();
            if (isSemitoneKb)
                SemitoneKeyboard(0);    // a block change restores the scale layout
        }
    }
    isFollow[t] = 0;
}
} // namespace

void TrackChange(u8 t)
{
    const u8 old = actvTrk;
    if (old < NUM_TRACKS && nowStep[old] < MAX_STEPS)
        dispBufLS[2][nowStep[old]] = D_OFF;
    PlayByStep(255);
    ReleaseKeyboardNotes();
    if (isSemitoneKb)
        SemitoneKeyboard(0);    // restores the old track's scale layout
    actvTrk = t;
    if (nowStep[t] < MAX_STEPS)
        dispBufLS[2][nowStep[t]] = D_RED;
    stepSelBegin = stepSelEnd = NONE;
    stepPhase = 0;
    altEditStepNo = NONE;
    // a range selection's length display ends with the selection
    stmDispPhase = 0;
}

namespace
{
bool AnyTopPadHeld()
{
    for (int p = TOP_FIRST; p <= TOP_LAST; ++p)
        if (isPadOn[p])
            return true;
    return false;
}
} // namespace

// Whatever page or phase the pads reached meanwhile. Only a selection whose
// step pads are still held keeps the lock; their last release ends it.
void EndTopPadsLetGo()
{
    LOGIC_LOCK;
    if (AnyTopPadHeld() || AnyStepPadHeld())
        return;
    if (isSuspendNEUT)
    {
        isSuspendNEUT = 0;
        // The step edit ends with the audition a key started meanwhile; a
        // step held by Shift meanwhile keeps its edit.
        if (!isStepHold)
        {
            PlayByStep(255);
            stepPhase = 0;
            stmDispPhase = 0;
        }
    }
    isTPMLock = 0;
}

void OpeTopPads(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    if (pad < TOP_FIRST || pad > TOP_LAST)
        return;
    // A step pad holding the keys' step keeps the top pads; the step number
    // counts only in the keyboard-play state (other ends of it leave it set).
    if ((stepPhase == 3 && altEditStepNo != NONE) || topPadPage == 3)
        return;
    const u8 formerSelBegin = stepSelBegin;

    if (topPadPage == 2)
    {
        if (stat == PAD_OFF)
            stmDispPhase = 0;
        else if (stat == PAD_ON)
            LengthPress(pad);
        return;
    }

    if (cmdMenu == NONE)
    {
        const u8 t = PAD2TRK[pad];
        const u8 b = PAD2BLK[pad];
        if (t < NUM_TRACKS)
        {
            if (stat == PAD_ON)
            {
                if (viewMode == VM_SNAPSHOT)
                {
                    if (t != actvTrk)
                        dispFlash[pad] = D_AMBER;
                }
                else if (topPadPage == 1)
                {
                    td[t].mute = td[t].mute == 1 ? 0 : 1;
                }
                else if (topPadPage == 0)
                {
                    TrackChange(t);
                }
            }
            RefreshOtherModes(formerSelBegin, true);
        }
        else if (b < 4)
        {
            if (stat == PAD_ON)
                BlockPress(pad, b);
            RefreshOtherModes(formerSelBegin, false);
        }
    }

    if (topPadPage == 0 && stat == PAD_ON)
        isTPMLock = 1;
}

void DispByOpeTopPads(viewMode_t mode)
{
    LOGIC_LOCK;
    if ((int) mode < 0 || (int) mode >= NUM_MODES)
        return;
    disp_t* row = dispBufByOpe[mode];
    for (int p = TOP_FIRST; p <= TOP_LAST; ++p)
        row[p] = D_OFF;
    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;
    const u8 blk = actvBlk[t] < 4 ? actvBlk[t] : 0;

    switch (topPadPage)
    {
        case 0:
            row[TOP_FIRST + t] = D_AMBER;
            row[BLK2PAD[blk]] = D_AMBER;
            break;
        case 1:
            for (int i = 0; i < NUM_TRACKS; ++i)
                row[TOP_FIRST + i] = td[i].mute != 1 ? D_GREEN : D_OFF;
            row[BLK2PAD[blk]] = D_AMBER;
            break;
        case 2:
        {
            const u8 s = stepSelBegin;
            const int n = StepsOfTrack(t);
            if (s == NONE || s >= n || GetStepState(t, s) == ST_SKIP)
                break;
            const stepData_t& st = sd[t][s];
            if (stmDispPhase == 2 || stmDispPhase == 3)
            {
                if (stepSelEnd == NONE || stepSelEnd == s)
                    break;          // a single step being picked: no picture
                isReqRstStD = 1;
                bool differ = false;
                ForEachStepInRange(s, stepSelEnd, n, [&](int s2) {
                    if (GetStepState(t, (u8) s2) != ST_SKIP
                        && (sd[t][s2].lenMul != st.lenMul || sd[t][s2].lenDiv != st.lenDiv))
                        differ = true;
                });
                if (differ)
                    break;
                isReqRstStD = 0;
            }
            // the bytes are in range after loading; keep the pictures inside
            // the top row whatever they hold
            jassert(st.lenMul >= 1 && st.lenMul <= 8 && st.lenDiv <= 8);
            const int m = juce::jlimit(1, 8, (int) st.lenMul);
            const int d = juce::jlimit(0, 8, (int) st.lenDiv);
            for (int i = 0; i < m; ++i)
                row[TOP_FIRST + i] = D_GREEN;
            if (d >= 2)
                for (int p = TOP_LAST + 1 - d; p <= TOP_LAST; ++p)
                    row[p] = D_AMBER;
            break;
        }
        default:
            break;
    }
}

juce::String PadNameTopPads(u8 pad)
{
    LOGIC_LOCK;
    if (pad < TOP_FIRST || pad > TOP_LAST)
        return {};
    const int i = pad - TOP_FIRST;
    switch (topPadPage)
    {
        case 0:
        case 1:
            return (i < 4 ? "Tr" : "Bl") + juce::String(i % 4 + 1);
        case 2:
            return "Lg" + juce::String(i + 1);
        default:
            return {};
    }
}
