// Function pads F1..F4: each carries the function the user assigned to it.
// Held with pad 39, F1 exports the active track and F4 quits.
#include "logic/Logic.h"
#include "logic/Glyphs.h"
#include "platform/PlatformCommon.h"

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

namespace
{
// The assignment of the four pads as InitFuncPad settles it: an unknown
// function becomes "(None)", a function on two pads stays on the later one.
void ResolveFuncPads(u8 (&idx)[4])
{
    for (auto& f : idx)
        if (f >= FP_COUNT)
            f = FP_NONE;
    for (int i = 0; i < 4; ++i)
    {
        const u8 f = idx[i];
        bool isOnLaterPad = false;
        for (int j = i + 1; j < 4; ++j)
            isOnLaterPad = isOnLaterPad || idx[j] == f;
        if (f != FP_NONE && f != FP_SCRIPT && isOnLaterPad)
            idx[i] = FP_NONE;  // the later pad keeps it
    }
}
} // namespace

void InitFuncPad()
{
    LOGIC_LOCK;
    ResolveFuncPads(fpIdx);
    fpIdxSnapShot = fpIdxFitUp = fpIdxFitDn = NONE;
    for (int i = 0; i < 4; ++i)
    {
        const u8 f = fpIdx[i];
        if (f == FP_SNAPSHOT)
            fpIdxSnapShot = (u8) i;
        else if (f == FP_FIT_UP)
            fpIdxFitUp = (u8) i;
        else if (f == FP_FIT_DOWN)
            fpIdxFitDn = (u8) i;
    }
}

void SetFuncPad(int i, u8 function)
{
    LOGIC_LOCK;
    if (i < 0 || i >= 4)
        return;
    u8 next[4] = { fpIdx[0], fpIdx[1], fpIdx[2], fpIdx[3] };
    next[i] = function;
    ResolveFuncPads(next);
    // A pad held while its function changes (its own, or one another pad
    // takes from it) is let go under the function it was pressed with, so
    // nothing that press set outlives it.
    for (int j = 0; j < 4; ++j)
        if (next[j] != fpIdx[j] && isPadOn[PAD_F1 + j] != 0)
            CancelPad((u8) (PAD_F1 + j));
    fpIdx[i] = function;
    InitFuncPad();
}

juce::String PadNameFuncPads(u8 pad)
{
    if (pad < PAD_F1 || pad > 79)
        return {};
    return "[F" + juce::String(pad - PAD_F1 + 1) + "]";
}

namespace
{
// The quit request waits half a second after the B Y picture. The
// housekeeping counts the wait down, so nothing ever waits under the logic
// lock and the ticks run on meanwhile.
bool isQuitPending = false;
u32 quitStart = 0;
// The B Y picture shows on the topmost layer.
bool isQuitShown = false;

u32 NowMs()
{
    return seams().millis ? seams().millis() : 0;
}

void BeginQuit()
{
    dispTopmostResetCnt = 0;  // the picture stays until the quit ends or is called off
    DispChara(dispTopmost, CD_B, CD_Y, D_AMBER, 1);
    dispTopmost[79] = D_RED;
    DispFinal(0);
    quitStart = NowMs();
    isQuitPending = true;
    isQuitShown = true;
}

int RunCommand(u8 function)
{
    switch (function)
    {
        case 12: return CmdCopy();
        case 13: return CmdCut(0, 1);
        case 14: return CmdCut(0, 0);
        case 15: return CmdPaste();
        case 16: return CmdRippleCut(1);
        case 17: return CmdRippleCut(0);
        case 18: return CmdRippleInsert(1);
        case 19: return CmdRippleInsert(0);
        case 20: return CmdTranspose(1);
        case 21: return CmdTranspose(-1);
        case 22: return CmdRev();
        default: return 0;
    }
}

// A tap enters Snapshot mode and a second tap leaves it; a slot pad used
// while the function pad is held makes it momentary.
int SnapshotFunction(padstat_t stat)
{
    if (stat == PAD_ON)
    {
        if (viewMode != VM_SNAPSHOT)
            EnterSnapshotMode();
        else
            ModeSwitch(VM_MAIN);
        return viewMode == VM_SNAPSHOT ? 1 : 0;
    }
    if (viewMode == VM_SNAPSHOT && isSnapShotOpe)
        ModeSwitch(VM_MAIN);
    return 0;
}

// Fit up: on when it was off or down, else off. Fit down the other way.
int FitFunction(padstat_t stat, int dir)
{
    if (stat != PAD_ON)
        return 0;
    const bool isOn = dir > 0 ? fitToScalePhase >= 1 : fitToScalePhase < 0;
    fitToScalePhase = (i8) (isOn ? 0 : 2 * dir);
    return isOn ? 0 : 1;
}
} // namespace

void ServeQuitRequest()
{
    LOGIC_LOCK;
    if (isQuitPending && NowMs() - quitStart >= 500)
    {
        isQuitPending = false;
        isReqExit = 1;
    }
}

void CancelQuit()
{
    LOGIC_LOCK;
    isQuitPending = false;
    isReqExit = 0;
    if (!isQuitShown)
        return;
    isQuitShown = false;
    dispTopmostResetCnt = 0;
    for (auto& d : dispTopmost)
        d = D_TRANS;
    DispFinal(0);
}

void OpeFuncPad(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    if (pad < PAD_F1 || pad > 79 || (stat != PAD_ON && stat != PAD_OFF))
        return;
    const int i = pad - PAD_F1;
    // A press that exported or quit: its release runs no function either.
    static bool isTakenBy39[4] = {};

    // Pad 39 held: F1 exports the active track, F4 quits, in every mode.
    if (stat == PAD_ON)
        isTakenBy39[i] = isPadOn[39] && (pad == 76 || pad == 79);
    if (isTakenBy39[i])
    {
        if (stat == PAD_OFF)
            isTakenBy39[i] = false;
        else if (pad == 76)
            ExportMidiFile();
        else
            BeginQuit();
        return;
    }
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

    if (stat == PAD_ON)
    {
        if (viewMode == VM_MAIN || viewMode == VM_SNAPSHOT)
        {
            if (FuncPadExec(pad, PAD_ON) != 0)
                isFpPad[i] = 1;
        }
        else if (viewMode == VM_COMMAND && isPasteFilterEn)
        {
            pasteFilterType = (u8) i;
        }
        return;
    }
    if (viewMode == VM_MAIN || viewMode == VM_SNAPSHOT)
    {
        FuncPadExec(pad, PAD_OFF);
        isFpPad[i] = 0;
    }
}

int FuncPadExec(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    if (pad < PAD_F1 || pad > 79 || (stat != PAD_ON && stat != PAD_OFF))
        return 0;
    const bool press = stat == PAD_ON;
    const u8 f = fpIdx[pad - PAD_F1];
    switch (f)
    {
        case 1: case 2: case 3: case 4:
            return ClipBoard((u8) (f - FP_CLIPBOARD1), pad, stat);
        case FP_PROCEED:
            return NextSel(stat, (u8) (pad - PAD_F1));
        case FP_STAY:
            return StaySel(stat, (u8) (pad - PAD_F1));
        case FP_SNAPSHOT:
            return SnapshotFunction(stat);
        case FP_PANIC:
            if (press)
                AllSoundOff(MIDIOUT_INST);
            isMute = press ? 1 : 0;
            return 1;
        case FP_MUTE:
            isMute = press ? 1 : 0;
            return 1;
        case FP_FIT_UP:
            return FitFunction(stat, 1);
        case FP_FIT_DOWN:
            return FitFunction(stat, -1);
        case FP_SCRIPT:
            RaiseScriptEvent(E_FUNCPAD, press ? pad - 75 : 75 - pad);
            return 1;
        default:
            if (f >= FP_COPY && f <= FP_REVERSE && press)
                return RunCommand(f);
            return 0;
    }
}

int ClipBoard(u8 slot, u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    static u8 actvNo = NONE;     // the slot whose pad is held
    static u8 actvPad = NONE;    // and that pad
    static u8 isWaitToCut = 0;   // the last press copied: a quick second press cuts
    if (slot >= 4 || pad < PAD_F1 || pad > 79)
        return 0;

    if (stat == PAD_OFF)
    {
        if (actvNo != slot)
            return 0;
        // Letting go keeps the trial paste; a cut takes it back.
        if (isCutRelease && CmdClipBoardState::beginStep != 255)
            UndoTrialPaste();
        CmdClipBoard(slot, 0, 0);
        actvNo = actvPad = NONE;
        return 0;
    }
    if (stat != PAD_ON)
        return 0;
    // A pad let go while its release went elsewhere (another view mode) no
    // longer holds its slot.
    if (actvNo != NONE && (actvPad >= NUM_PADS || isPadOn[actvPad] == 0))
        actvNo = actvPad = NONE;
    if (actvNo != NONE && actvNo != slot)
        return 0;  // another clipboard pad is held
    actvNo = slot;
    actvPad = pad;

    if (stepSelBegin == NONE || stepSelEnd == NONE)
    {
        // Copy, then a quick second press: the copied steps leave their place.
        // The press times are compared in full, so a press a minute later
        // never counts as quick.
        const u32 sincePrevious = (u32) (padOnTime[pad] - padOnTimePre[pad]);
        if (isWaitToCut && sincePrevious < 500)
            CmdClipBoard(slot, 2, 0);
        isWaitToCut = 0;
    }
    else if (CmdClipBoard(slot, 1, 0) != 0)
    {
        isWaitToCut = 1;
        PlayByStep(255);
    }

    return CmdClipBoard(slot, 3, 0);
}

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

// The owners whose press the alternative step pads took (bit per owner):
// only their releases end the edit.
u32 altTaken = 0;
// The step "Proceed" edited last: its next press moves on from there.
u8 last_targetStep = 255;

// The end of the edit a taken press started. A cut keeps nothing for the
// next "Proceed".
void EndAltEdit(bool proceed, bool keep)
{
    if (stepPhase != 1 || isStepHold)
        return;
    stepPhase = 0;
    PlayByStep(255);
    if (stepSelBegin == stepSelEnd || isPutNote)
    {
        stepSelBegin = stepSelEnd = 255;
        isPutNote = 0;
    }
    if (keep && proceed)
        last_targetStep = targetStep;
}

int AltStepPad(padstat_t stat, bool proceed, u8 owner)
{
    const u32 bit = 1u << (owner < 32 ? owner : ALT_OWNER_OTHER);
    if (stat == PAD_ON)
    {
        // A second press of an owner whose edit is under way (one source
        // pressing again before its release) joins that edit: the claim
        // stays, or no release would end it.
        if ((altTaken & bit) != 0 && stepPhase == 1 && !isStepHold)
            return 1;
        altTaken &= ~bit;
        if (stepPhase == 1 && isStepHold)
        {
            isStepHold = 0;
            PlayByStep(255);
            stepSelBegin = stepSelEnd = 255;
            stepPhase = 0;
            return 1;
        }
        // Another press's edit is under way: this press is refused.
        if (stepPhase != 0)
            return 0;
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
        altTaken |= bit;
        return 1;
    }
    if (stat == PAD_OFF && (altTaken & bit) != 0)
    {
        altTaken &= ~bit;
        EndAltEdit(proceed, !isCutRelease);
        return 1;
    }
    return 0;
}
} // namespace

int NextSel(padstat_t stat, u8 owner)
{
    LOGIC_LOCK;
    return AltStepPad(stat, true, owner);
}

int StaySel(padstat_t stat, u8 owner)
{
    LOGIC_LOCK;
    return AltStepPad(stat, false, owner);
}

void CancelAltStepPads(u32 owners)
{
    LOGIC_LOCK;
    const u32 cut = altTaken & owners;
    if (cut == 0)
        return;
    altTaken &= ~cut;
    EndAltEdit(false, false);
}

u32 AltStepPadsTaken()
{
    return altTaken;
}
