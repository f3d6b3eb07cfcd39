// Function pads F1..F4: each carries the function the user assigned to it.
// Held with pad 39, F1 exports the active track and F4 quits.
#include "logic/Logic.h"

const char* const fpMenu[FP_COUNT] = {
    "(None)",
    "Clipboard 1",
    "Clipboard 2",
    "Clipboard 3",
    "Clipboard 4",
    "Alt. Step Pad (Proceed)",
    "Alt. Step Pad (Stay)",
    "Snapshot",
    "Mute",
    "Panic !",
    "Fit to Scale (Up)",
    "Fit to Scale (Down)",
    "Cmd: Copy",
    "Cmd: Cut",
    "Cmd: Delete",
    "Cmd: Paste",
    "Cmd: Ripple Cut",
    "Cmd: Ripple Delete",
    "Cmd: Ripple Paste",
    "Cmd: Ripple Insert",
    "Cmd: Transpose Up",
    "Cmd: Transpose Down",
    "Cmd: Reverse",
    "JavaScript Event",
};

u8 fpIdx[4] = { 0, 0, 0, 1 };
u8 fpIdxSnapShot = NONE;
u8 fpIdxFitUp = NONE;
u8 fpIdxFitDn = NONE;
u32 isFpPad[4] = {};
u8 isReqExit = 0;
u8 isMute = 0;

void InitFuncPad()
{
    LOGIC_LOCK;
    for (auto& f : fpIdx)
        if (f >= FP_COUNT)
            f = FP_NONE;
    fpIdxSnapShot = fpIdxFitUp = fpIdxFitDn = NONE;
    for (int i = 0; i < 4; ++i)
    {
        const u8 f = fpIdx[i];
        bool isOnLaterPad = false;
        for (int j = i + 1; j < 4; ++j)
            isOnLaterPad = isOnLaterPad || fpIdx[j] == f;
        if (f != FP_NONE && f != FP_SCRIPT && isOnLaterPad)
        {
            fpIdx[i] = FP_NONE;  // the later pad keeps it
            continue;
        }
        if (f == FP_SNAPSHOT)
            fpIdxSnapShot = (u8) i;
        else if (f == FP_FIT_UP)
            fpIdxFitUp = (u8) i;
        else if (f == FP_FIT_DOWN)
            fpIdxFitDn = (u8) i;
    }
}

juce::String PadNameFuncPads(u8 pad)
{
    if (pad < PAD_F1 || pad > 79)
        return {};
    return "[F" + juce::String(pad - PAD_F1 + 1) + "]";
}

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
    disp_t* buf = dispBuf[mode];
    for (int p = PAD_F1; p < 80; ++p)
        buf[p] = D_OFF;
    // Light the pad that carries a function; none carries it: nothing.
    auto light = [buf](u8 index, disp_t colour) {
        if (index < 4)
            buf[PAD_F1 + index] = colour;
    };
    if (mode == VM_MAIN || mode == VM_SNAPSHOT)
    {
        if (mode == VM_SNAPSHOT)
            light(fpIdxSnapShot, D_GREEN);
        if (fitToScalePhase >= 1)
            light(fpIdxFitUp, D_AMBER);
        else if (fitToScalePhase < 0)
            light(fpIdxFitDn, D_AMBER);
        for (int i = 0; i < 4; ++i)
            if (isFpPad[i] && buf[PAD_F1 + i] == D_OFF)
                buf[PAD_F1 + i] = D_GREEN;
    }
    else if (mode == VM_COMMAND && isPasteFilterEn)
    {
        light(pasteFilterType, D_GREEN);
    }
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
