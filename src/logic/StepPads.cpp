// Step pads: pads 0-31 show the displayed block of the active track. They
// select a step or a range for editing, move the play position while Shift
// is held, take the notes held on the keyboard in the keyboard-play state,
// and place the clipboard's trial paste.
#include "logic/Logic.h"
#include <cstring>

// Editing state.
u32 stepPhase = 0;
u8 stepSelBegin = 255;
u8 stepSelEnd = 255;
u8 targetStep = 0;
u8 isStepHold = 0;
u8 isPutNote = 0;
u8 altEditStepNo = 255;
u8 stmDispPhase = 0;
u8 isChordEdit = 0;
u8 isReqClrBlink = 0;
u8 isSuspendNEUT = 0;
u8 isOneStepSel = 0;
u8 isStepPadTaken[32] = {};

namespace
{
bool IsSkip(u8 trk, int s)
{
    return GetStepState(trk, (u8) s) == ST_SKIP;
}

void ClearSelection()
{
    stepSelBegin = 255;
    stepSelEnd = 255;
}

bool AnyPadHeld(int first, int last)
{
    for (int p = first; p <= last; ++p)
        if (isPadOn[p])
            return true;
    return false;
}

bool AnyBlockPadHeld() { return AnyPadHeld(68, 71); }

// A cut let go of a step pad of the selection under way: the selection ends
// with the last of its pads, whatever range it had reached.
bool isSelectionCut = false;


// Write every note now held on the keyboard into step s of the active track.
void PutHeldNotes(u8 t, int s)
{
    stepData_t& st = sd[t][s];
    for (int n = 0; n < 128; ++n)
    {
        if (!isNotePlayedByKey[n])
            continue;
        bool held = false;
        int freeSlot = -1;
        for (int i = 0; i < 6; ++i)
        {
            if (st.notes[i] == (u8) n)
                held = true;
            if (st.notes[i] == 255 && freeSlot < 0)
                freeSlot = i;
        }
        if (held)
            continue;
        if (freeSlot < 0)
            break;  // the step is full
        st.notes[freeSlot] = (u8) n;
        SortNotes(st);
    }
    st.tieMute = 0;
    st.skip = 0;
}

void OpeStepPress(u8 t, int s)
{
    // A step held again: the length page kept for a held block pad after the
    // last step's release is no longer waiting for that pad.
    isSuspendNEUT = 0;
    switch (stepPhase)
    {
        case 0:
            if (!CmdClipBoardState::isPasteMode)
            {
                stepPhase = 1;
                // A new selection: nothing of the last one's note entry,
                // length comparison or cut carries over.
                isPutNote = 0;
                isSelectionCut = false;
                isReqRstStD = 0;
                targetStep = (u8) s;
                isChordEdit = (isOneNoteLimit == 0 || CountNotes(sd[t][s]) > 1) ? 1 : 0;
                stepSelBegin = stepSelEnd = (u8) s;
                PlayByStep((u8) s);
                if (IsSkip(t, s))
                    dispFlashLS[s] = D_AMBER;
                if (viewMode != VM_SNAPSHOT)
                    isReqClrBlink = 1;
            }
            else
            {
                // A new paste position replaces the trial paste shown so far.
                if (CmdClipBoardState::beginStep != 255)
                    UndoTrialPaste();
                CmdClipBoard(0, 5, (u8) s);
            }
            break;

        case 1:
            if (isStepHold)
            {
                isStepHold = 0;
                stepPhase = 0;
                PlayByStep(255);
                ClearSelection();
            }
            else
            {
                const u8 b = stepSelBegin;
                const u8 e = stepSelEnd;
                if ((u8) s != b)
                {
                    if ((u8) s != e)
                    {
                        stepSelEnd = (u8) s;
                        stmDispPhase = 2;
                    }
                    else
                    {
                        stepSelEnd = b;  // back to the first step alone
                    }
                }
                else if (b != e)
                {
                    stmDispPhase = 2;
                }
            }
            break;

        case 2:
            if (IsSkip(t, s))
                dispFlashLS[s] = D_RED;
            else
                MovePlayPosition(t, (u8) s);
            break;

        case 3:
            if (IsSkip(t, s))
            {
                dispFlashLS[s] = D_GREEN;
                break;
            }
            if (altEditStepNo != 255)
                break;
            PutHeldNotes(t, s);
            altEditStepNo = (u8) s;
            targetStep = (u8) s;
            ReleaseKeyboardNotes();
            PlayByStep((u8) s);
            break;

        default:
            break;
    }
}

void OpeStepRelease(int s)
{
    if (stepPhase == 3)
    {
        // The pad that took the keys' step, whichever block is shown now
        // (playback may have carried the display on since its press).
        if (altEditStepNo != 255 && s % 32 == altEditStepNo % 32)
        {
            stepPhase = 0;
            altEditStepNo = 255;
            PlayByStep(255);
        }
        return;
    }

    if (stepPhase == 1)
    {
        if (isStepHold)
            return;
        if (isCutRelease)
            isSelectionCut = true;
        if (!AnyStepPadHeld())
        {
            if (isTPMLock && AnyBlockPadHeld() && !isSelectionCut)
            {
                // The length page stays until the block pad is let go.
                isSuspendNEUT = 1;
                PlayByStep(255);
                return;
            }
            stepPhase = 0;
            PlayByStep(255);
            if (stepSelBegin == stepSelEnd || isPutNote || isSelectionCut)
            {
                ClearSelection();
                isPutNote = 0;
            }
            isSelectionCut = false;
            stmDispPhase = 0;
        }
        else if (stmDispPhase == 2)
        {
            stmDispPhase = 3;
        }
        return;
    }

    if (stepPhase == 0 && CmdClipBoardState::isPasteMode && CmdClipBoardState::beginStep != 255)
        UndoTrialPaste();
}
}  // namespace

bool AnyStepPadHeld()
{
    for (int p = 0; p < 32; ++p)
        if (isPadOn[p] && isStepPadTaken[p])
            return true;
    return false;
}

// Put a new play position on the track: kept even outside the play range;
// while stopped the next start begins there, while playing the track takes
// it at its next step boundary (track 0 also resends the song position).
void MovePlayPosition(u8 t, u8 s)
{
    nextStep[t] = s;
    isReqPosChg[t] = 1;
    if (isPlay == 1)
    {
        isStepMoved[t] = 1;
        if (t == 0)
            isReqLocate = 1;
    }
    else
    {
        isReqClrTick[t] = 1;
    }
}

void OpeStep(u8 pad, padstat_t stat)
{
    if (pad >= 32 || stat == PAD_LONG)
        return;
    const u8 p = PAD2STEP[pad];
    if (p == 255)
        return;
    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;
    const int s = actvBlk[t] * 32 + p;
    if (s >= MAX_STEPS)
        return;

    if (stat == PAD_ON)
    {
        isStepPadTaken[pad] = 1;
        OpeStepPress(t, s);
    }
    else if (stat == PAD_OFF)
    {
        isStepPadTaken[pad] = 0;
        OpeStepRelease(s);
    }
}

bool IsInSelection(int s)
{
    const u8 b = stepSelBegin;
    const u8 e = stepSelEnd;
    if (b == 255 || e == 255 || s < 0)
        return false;
    if (b <= e)
        return s >= b && s <= e;
    return s >= b || s <= e;  // wraps over the end of the track
}

void UndoTrialPaste()
{
    namespace cb = CmdClipBoardState;
    // Restore the track the backup was taken from: the active track may have
    // changed while the paste was held. Only what the trial wrote goes back:
    // a step changed since (a script, a snapshot recall) keeps that change.
    const u8 trk = cb::backupTrk;
    if (trk < NUM_TRACKS)
    {
        const int n = TrackSteps(trk);
        for (int s = 0; s < n && s < MAX_STEPS; ++s)
        {
            if (cb::isTrialRecorded
                && (cb::isTrialStep[s] == 0 || std::memcmp(&sd[trk][s], &cb::sdCBTrial[s], sizeof(stepData_t)) != 0))
                continue;
            sd[trk][s] = cb::sdCBBak[s];
        }
    }
    cb::beginStep = 255;
    cb::isTrialRecorded = false;
}

void SwitchStepState(u8 trk, u8 step, padstat_t stat)
{
    LOGIC_LOCK;
    if (trk >= NUM_TRACKS)
        return;
    const int n = TrackSteps(trk);
    const u8 s = step < n ? step : targetStep;
    if (s >= n || s >= MAX_STEPS)
        return;

    stepData_t& st = sd[trk][s];
    const u8 state = GetStepState(trk, s);
    if (stat == PAD_LONG)
    {
        if (state == ST_OFF || state == ST_MUTE || state == ST_ON)
        {
            st.tieMute = 1;
            st.skip = 0;
        }
        return;
    }
    if (stat != PAD_ON)
        return;

    switch (state)
    {
        case ST_OFF:
            st.tieMute = 1;
            st.skip = 0;
            break;
        case ST_MUTE:
        case ST_TIE:
            st.tieMute = 0;
            st.skip = 0;
            break;
        case ST_ON:
            st.tieMute = isPadOn[PAD_SHIFT] ? 1 : 2;
            st.skip = 0;
            PlayByStep(255);
            break;
        default:
            break;  // SKIP stays as it is
    }
}

void DispByOpeStepPads()
{
    static u8 last_targetStep = 255;

    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;
    const int n = juce::jmin(TrackSteps(t), MAX_STEPS);
    const int base = actvBlk[t] * 32;

    // Selection and step-state layers of the displayed block.
    for (int s = base; s < base + 32 && s < MAX_STEPS; ++s)
    {
        disp_t sel = D_OFF;
        if (CmdClipBoardState::isPasteMode)
        {
            const u8 slot = CmdClipBoardState::actvNo;
            const u8 from = CmdClipBoardState::beginStep;
            if (slot == 255)
            {
                sel = D_GREEN;
            }
            else if (from != 255 && n > 0 && slot < 4)
            {
                // The steps the paste covers, wrapping over the track end.
                const int d = ((s - from) % n + n) % n;
                if (d < lengthCB[slot])
                    sel = D_GREEN;
            }
        }
        else if (IsInSelection(s) || (stepPhase == 3 && viewMode == VM_MAIN && s == altEditStepNo))
        {
            sel = D_GREEN;
        }
        dispBufLS[1][s] = sel;
        dispBufLS[0][s] = GetStepState(t, (u8) s) == ST_ON ? D_AMBER : D_OFF;
    }

    // While stopped the cursor layer shows where the next start begins, or
    // the loop range while Loop is held after Shift.
    if (isPlay != 1)
    {
        if (isShowLoop && td[t].loopOn)
        {
            const int b = beginStep[t];
            const int e = endStep[t];
            for (int s = 0; s < n; ++s)
            {
                const bool in = b <= e ? (s >= b && s <= e) : (s >= b || s <= e);
                if (in)
                    dispBufLS[2][s] = D_GREEN;
            }
        }
        else
        {
            for (int s = 0; s < n; ++s)
                dispBufLS[2][s] = s == nextStep[t] ? D_RED : D_OFF;
            playCursorOnStop = nextStep[t];
        }
    }

    // The step under edit blinks green in Main mode.
    if (viewMode == VM_MAIN)
    {
        if (stepPhase != 1)
        {
            if (last_targetStep < MAX_STEPS)
                dispBlinkLS[VM_MAIN][last_targetStep] = D_OFF;
        }
        else if (targetStep < MAX_STEPS)
        {
            dispBlinkLS[VM_MAIN][targetStep] = D_GREEN;
            last_targetStep = targetStep;
        }
    }
}

void DispMergeStepPads(viewMode_t mode)
{
    if ((int) mode < 0 || (int) mode >= NUM_MODES)
        return;
    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;
    const int n = TrackSteps(t);
    const int base = actvBlk[t] * 32;
    const bool showCursor = isPlay == 1 || stepPhase == 2;

    for (int s = base; s < base + 32 && s < MAX_STEPS; ++s)
    {
        const u8 pad = STEP2PAD[s % 32];
        const disp_t state = dispBufLS[0][s];
        const disp_t sel = dispBufLS[1][s];
        const disp_t cursor = dispBufLS[2][s];
        disp_t v;
        if (mode != VM_SNAPSHOT)
        {
            v = state;
            // A blinking playable step shows its blink over its state rather
            // than a steady selection.
            const bool blinks = dispBlinkLS[mode][s] != D_OFF && s < n && GetStepState(t, (u8) s) != ST_SKIP;
            if (!blinks && sel != D_OFF)
                v = sel;
        }
        else
        {
            v = sel != D_OFF ? sel : state;
        }
        if (showCursor && cursor != D_OFF)
            v = cursor;
        dispBuf[mode][pad] = v;
    }
}

juce::String PadNameStepPads(u8 pad)
{
    LOGIC_LOCK;  // the controller screen asks while the tick may follow a block
    if (pad >= 32 || actvTrk >= NUM_TRACKS)
        return {};
    return "St" + juce::String(pad + actvBlk[actvTrk] * 32 + 1);
}
