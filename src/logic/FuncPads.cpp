// Function pads F1..F4. The assignments and flags live here; the functions
// themselves come later.
#include "logic/Logic.h"

u8 fpIdx[4] = { 0, 0, 0, 1 };
u32 isFpPad[4] = {};
u8 isReqExit = 0;
u8 isMute = 0;

void InitFuncPad() {}
void OpeFuncPad(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    // ---- Scale mode: F2 and F3 are the fit-to-scale pads (up / down) ----
    if (viewMode == VM_SCALE && (pad == 77 || pad == 78))
    {
        // Press and release switch fit on in the pad's direction; a second
        // press and release switch it off. The other pad may be held meanwhile.
        const int dir = pad == 77 ? 1 : -1;
        const int phase = fitToScalePhase * dir;   // seen from this pad
        if (stat == PAD_ON)
        {
            fitToScalePhase = (i8) (dir * (phase <= 0 ? 1 : phase == 2 ? 3 : phase));
            isFitSaveAvail = 1;
        }
        else if (stat == PAD_OFF)
        {
            if (phase == 1)
                fitToScalePhase = (i8) (2 * dir);
            else if (phase == 3)
                fitToScalePhase = 0;
            const int other = -fitToScalePhase * dir;   // seen from the other pad
            isFitSaveAvail = (other == 1 || other == 3) ? 1 : 0;
        }
        return;
    }
    // ---- end of the Scale-mode fit pads ----
}
int FuncPadExec(u8, padstat_t) { return 0; }

void DispByOpeFuncPads(viewMode_t mode)
{
    if ((int) mode < 0 || (int) mode >= NUM_MODES)
        return;
    for (int p = 76; p < 80; ++p)
        dispBuf[mode][p] = isFpPad[p - 76] ? D_GREEN : D_OFF;
}

// ---------------------------------------------------------------------------
// Alternative step pads: edit a step without pressing its step pad. "Stay"
// edits the target step again; "Proceed" moves on to the next step of the
// play range first when the target is the step it edited last. The function
// pads and the arrow keys of the computer keyboard both use them.

namespace
{
// The step after s on the active track, as playback walks: after the end of
// the play range back to its beginning, past the track's last step to 0.
u8 StepAfter(u8 s)
{
    const u8 a = actvTrk;
    if (s == endStep[a])
        return beginStep[a];
    const int next = s + 1;
    return next < TrackSteps(a) ? (u8) next : 0;
}

int AltStepPad(padstat_t stat, bool proceed)
{
    static u8 last_targetStep = 255;

    if (stat == PAD_ON)
    {
        if (stepPhase == 1 && isStepHold)
        {
            isStepHold = 0;
            PlayByStep(255);
            stepSelBegin = stepSelEnd = 255;
            stepPhase = 0;
            return 1;
        }
        if (stepPhase != 0)
            return 1;
        stepPhase = 1;
        if (proceed && targetStep == last_targetStep)
            targetStep = StepAfter(targetStep);
        if (targetStep >= TrackSteps(actvTrk))
            targetStep = 0;  // the track was shortened under the target
        stepSelBegin = stepSelEnd = targetStep;
        isChordEdit = (isOneNoteLimit == 0 || CountNotes(sd[actvTrk][targetStep]) > 1) ? 1 : 0;
        PlayByStep(targetStep);
        if (viewMode != VM_SNAPSHOT)
            isReqClrBlink = 1;
        return 1;
    }
    if (stat == PAD_OFF && stepPhase == 1 && !isStepHold)
    {
        stepPhase = 0;
        PlayByStep(255);
        if (stepSelBegin == stepSelEnd || isPutNote)
        {
            stepSelBegin = stepSelEnd = 255;
            isPutNote = 0;
        }
        if (proceed)
            last_targetStep = targetStep;
        return 1;
    }
    return 0;
}
} // namespace

int NextSel(padstat_t stat)
{
    return AltStepPad(stat, true);
}

int StaySel(padstat_t stat)
{
    return AltStepPad(stat, false);
}
