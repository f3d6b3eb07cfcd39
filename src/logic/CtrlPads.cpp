// Control pads: Play (72), Shift (73), Loop (74) and Mode (75). They start
// and stop playback, hold a step, set and clear the loop, and switch the
// view mode with everything that leaving and entering a mode resets.
#include "logic/Logic.h"
#include "platform/PlatformCommon.h"

u8 isShowLoop = 0;

namespace
{
void ClearSelection()
{
    stepSelBegin = 255;
    stepSelEnd = 255;
}

// Let go of a step held by Shift.
void EndStepHold()
{
    isStepHold = 0;
    stepPhase = 0;
    PlayByStep(255);
    ClearSelection();
}


void OpeLoopPad()
{
    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;

    if (stepPhase == 2)
    {
        isShowLoop = 1;
        return;
    }

    if (stepSelBegin == 255)
    {
        if (td[t].loopOn)
        {
            // Back to the whole track.
            td[t].loopOn = 0;
            SetPlayRange(t);
        }
        else if (td[t].loopBegin != 255)
        {
            // The stored loop again; its 255 ends mean the track's ends.
            td[t].loopOn = 1;
            SetPlayRange(t);
            MovePlayPosition(t, beginStep[t]);
            PlayByStep(255);
        }
        return;
    }

    // The selection becomes the loop (a wrapping selection a wrapping loop).
    const u8 b = stepSelBegin;
    const u8 e = stepSelEnd != 255 ? stepSelEnd : stepSelBegin;
    // A selection left beyond the track (its blocks were taken away since)
    // is no loop: it is dropped.
    const int last = td[t].blocks * 32 - 1;
    if (b > last || e > last)
    {
        ClearSelection();
        return;
    }
    td[t].loopBegin = b;
    td[t].loopEnd = e;
    td[t].loopOn = 1;
    SetPlayRange(t);
    MovePlayPosition(t, b);
    ClearSelection();
    // The edit ends, keyboard play's step with it.
    stepPhase = 0;
    altEditStepNo = 255;
    PlayByStep(255);
}

void OpeModePad()
{
    if (viewMode != VM_MAIN)
    {
        ModeSwitch(VM_MAIN);
        return;
    }
    if (stepPhase == 1 || isPadOn[39])
    {
        ModeSwitch(VM_COMMAND);
        stepPhase = 0;
        PlayByStep(255);
    }
    else if (isPadOn[47])
    {
        ModeSwitch(VM_SCALE);
    }
    else
    {
        ModeSwitch(VM_PROPERTY);
    }
}

// Clear the stopped cursor before a start from a new place.
void ClearStopCursor(u8 t)
{
    if (nextStep[t] < MAX_STEPS)
        dispBufLS[2][nextStep[t]] = D_OFF;
}

// Property menus with an item selected own the step pads: the selection goes.
// What the pads of a visit started (an audition, the lit up and down pads)
// ends with it.
void PropertySelectionRule()
{
    EndPropGestures();
    ChangeAndDispProp(0);
    if (PropItemSelected())
    {
        ClearSelection();
        stepPhase = 0;
    }
    stateBuf = 255;
}

void LeaveMain(viewMode_t newMode)
{
    // The keyboard area's presses are cut; their cut releases arrive in the
    // new mode, and the pads' own releases later do nothing.
    for (u8 pad = 32; pad <= 63; ++pad)
        CancelPad(pad);
    // Those releases went to the new mode: the key Main took goes with it.
    stBaseKeyNo = 255;

    if (targetStep < MAX_STEPS)
        dispBlinkLS[VM_MAIN][targetStep] = D_OFF;

    // A function pad held with a running function is cut under that function
    // (a trial paste is taken back); its own release later does nothing.
    for (int i = 0; i < 4; ++i)
    {
        if (isFpPad[i])
        {
            isFpPad[i] = 0;
            const u8 pad = (u8) (PAD_F1 + i);
            const bool was = isCutRelease;
            isCutRelease = true;
            FuncPadExec(pad, PAD_OFF);
            isCutRelease = was;
            ForgetPadPress(pad);
        }
    }
    // The arrow keys' step edits are cut as the function pads' are.
    CancelAltStepPads(1u << ALT_OWNER_LEFT | 1u << ALT_OWNER_RIGHT);

    stmDispPhase = 0;
    isOneStepSel = 0;
    altEditStepNo = 255;
    // Releases of the multipurpose pads now reach the new mode: what their
    // presses set must not wait for them.
    isKeyUp = 0;
    isKeyDown = 0;
    playedNoteOnM2 = 255;
    CmdClipBoardState::beginStep = 255;
    CmdClipBoardState::isTrialRecorded = false;
    CmdClipBoardState::actvNo = 255;
    CmdClipBoardState::isPasteMode = 0;

    ReleaseKeyboardNotes();
    // The external keyboard's notes ended with them: their releases do nothing.
    for (int n = 0; n < 128; ++n)
    {
        noteCutBy[n] |= noteHeldBy[n];
        noteHeldBy[n] = 0;
    }

    if (isSemitoneKb)
        SemitoneKeyboard(0);
    isSemitoneKb = 0;

    if (stepPhase == 3)
        stepPhase = 0;

    if (newMode == VM_COMMAND)
    {
        // The commands act on the selection, but not on a step held by Shift.
        if (isStepHold)
            EndStepHold();
    }
    else
    {
        ClearSelection();
        stepPhase = 0;
        PlayByStep(255);
        isStepHold = 0;
    }
}

// The up, down and enter pads light for a change of this visit only.
void ClearCommandPadFlags()
{
    isCurUpExec = 0;
    isCurDnExec = 0;
    isEnterEn = 0;
}

void LeaveCommand(viewMode_t newMode)
{
    ClearCommandPadFlags();
    if ((cmdMenu == 44 || cmdMenu == 51 || cmdMenu == 52) && (biasSum != 0 || isRotStart))
    {
        ClearSelection();
        stepPhase = 0;
    }
    cmdMenu = 255;
    isOneStepSel = 0;
    if (newMode != VM_MAIN)
    {
        ClearSelection();
        stepPhase = 0;
        PlayByStep(255);
    }
}

void LeaveScale()
{
    for (u8 pad = 0; pad <= 31; ++pad)
        CancelPad(pad);

    // The open menu closes as its own pad would close it.
    LeaveScaleMenus();
    // A held fit-to-scale is settled.
    if (fitToScalePhase == 1)
        fitToScalePhase = 2;
    else if (fitToScalePhase == -1)
        fitToScalePhase = -2;
    else if (fitToScalePhase == 3 || fitToScalePhase == -3)
        fitToScalePhase = 0;
    isFitSaveAvail = 0;

    rotState = 0;
    PlayByCC(255, 255);
    dispBlink[VM_SCALE][9] = D_OFF;
    for (auto& tone : isSelTone)
        tone = 0;
}
}  // namespace

void OpeCtrlPads(u8 pad, padstat_t stat)
{
    if (pad < PAD_PLAY || pad > PAD_MODE || stat == PAD_LONG)
        return;

    if (stat == PAD_OFF)
    {
        if (pad == PAD_SHIFT && stepPhase == 2)
            stepPhase = 0;
        else if (pad == PAD_LOOP)
            isShowLoop = 0;
        return;
    }
    if (stat != PAD_ON)
        return;

    switch (pad)
    {
        case PAD_PLAY:
            if (isStepHold == 1)
                EndStepHold();
            OpePlayPad();
            break;

        case PAD_SHIFT:
            if (isStepHold == 1)
                EndStepHold();
            else if (stepPhase == 0)
                stepPhase = 2;
            else if (stepPhase == 1 && viewMode == VM_MAIN && stepSelBegin != 255
                     && GetStepState(actvTrk, stepSelBegin) != ST_SKIP)
                isStepHold = 1;
            break;

        case PAD_LOOP:
            OpeLoopPad();
            break;

        case PAD_MODE:
            OpeModePad();
            break;

        default:
            break;
    }
}

void OpePlayPad()
{
    LOGIC_LOCK;
    const u8 t = actvTrk < NUM_TRACKS ? actvTrk : 0;

    if (isPlay != 1)
    {
        if (stepPhase == 1)
        {
            // Play from the selected step.
            ClearStopCursor(t);
            nextStep[t] = targetStep;
            isReqPosChg[t] = 1;
            isReqClrTick[t] = 1;
        }
        else if (stepPhase == 2)
        {
            // Every track from its play-range start.
            ClearStopCursor(t);
            reqRewind = t;
        }
        else if (isPadOn[39])
        {
            // From where the previous start began.
            ClearStopCursor(t);
            isReqRepeat = 1;
        }
        isReqContinue = 1;
        isPlay = 1;
        RaiseScriptEvent(E_PLAYBACK, 1);
        const u32 follow = isPadOn[47] ? 0 : 1;
        for (auto& f : isFollow)
            f = follow;
        return;
    }

    if (stepPhase != 2)
    {
        if (isPadOn[47])
        {
            for (auto& f : isFollow)
                f = 1;
            return;
        }
        isPlay = 0;
        RaiseScriptEvent(E_PLAYBACK, 0);
        for (u8 trk = 0; trk < NUM_TRACKS; ++trk)
            StepNoteOff(trk);
        if (isSyncEn)
            SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);
        return;
    }

    // Shift held while playing: rewind at the active track's next boundary.
    reqRewind = t;
    if (t == 0)
        isReqLocate = 1;
}

void ModeSwitch(viewMode_t mode)
{
    LOGIC_LOCK;
    if (mode == viewMode || (int) mode < 0 || (int) mode >= NUM_MODES)
        return;
    const viewMode_t old = viewMode;
    viewMode = mode;

    switch (old)
    {
        case VM_MAIN: LeaveMain(mode); break;
        case VM_COMMAND: LeaveCommand(mode); break;
        case VM_SCALE: LeaveScale(); break;
        case VM_PROPERTY:
            PropertySelectionRule();
            isDispItemName = 0;     // an item's name shows only while its pad is held there
            break;
        case VM_SNAPSHOT: LeaveSnapshotMode(); break;
        default: break;
    }

    switch (mode)
    {
        case VM_PROPERTY:
            PropertySelectionRule();
            isDispItemName = 0;
            break;
        case VM_COMMAND:
            ClearCommandPadFlags();
            SaveUndoBuffer();
            break;
        case VM_MAIN:
        case VM_SCALE:
        case VM_SNAPSHOT:
        default: break;
    }
}

void DispByOpeCtrlPads(viewMode_t mode)
{
    if ((int) mode < 0 || (int) mode >= NUM_MODES)
        return;
    const u8 t = actvTrk < NUM_TRACKS ? actvTrk : 0;

    if (isPlay != 1)
    {
        dispBuf[mode][PAD_PLAY] = D_OFF;
        dispBlink[mode][PAD_PLAY] = D_OFF;
    }
    else if (isAllSkip[t])
    {
        dispBuf[mode][PAD_PLAY] = D_OFF;
        dispBlink[mode][PAD_PLAY] = D_RED;
    }
    else
    {
        dispBuf[mode][PAD_PLAY] = D_RED;
        dispBlink[mode][PAD_PLAY] = D_OFF;
    }

    const disp_t loop = td[t].loopOn ? (isShowLoop ? D_GREEN : D_AMBER) : D_OFF;

    if (mode == VM_MAIN && isStepHold)
    {
        dispBuf[mode][PAD_SHIFT] = D_GREEN;
        dispBuf[mode][PAD_LOOP] = loop;
        dispBuf[mode][PAD_MODE] = D_OFF;
        return;
    }

    disp_t shift = D_OFF;
    if (isPadOn[PAD_SHIFT])
    {
        if (stepPhase == 2)
            shift = D_RED;
        else
            for (u8 note : noteByKeyboardPad)
                if (note != 255)
                {
                    shift = D_GREEN;
                    break;
                }
    }
    dispBuf[mode][PAD_SHIFT] = shift;
    dispBuf[mode][PAD_LOOP] = loop;
    dispBuf[mode][PAD_MODE] = mode != VM_MAIN ? D_AMBER : D_OFF;
}

juce::String PadNameCtrlPads(u8 pad)
{
    switch (pad)
    {
        case PAD_PLAY: return "Play";
        case PAD_SHIFT: return "Shift";
        case PAD_LOOP: return "Loop";
        case PAD_MODE: return "Mode";
        default: return {};
    }
}
