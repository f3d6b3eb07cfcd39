// Keyboard pads and layouts: the 28 keys of the lower half of the grid, the
// four multipurpose pads of its right-hand column, the per-track scale and
// semitone layouts, live play and note entry, and the keyboard area of the
// display.
#include "logic/Logic.h"
#include "logic/StepRange.h"
#include "platform/PlatformCommon.h"

u8 actvTrk = 0;
u8 actvBlk[NUM_TRACKS] = {};
u8 key2note[NUM_TRACKS][NUM_KEYS] = {};
u8 key2tone[NUM_TRACKS][NUM_KEYS] = {};
u8 note2key[NUM_TRACKS][128] = {};
u8 scaleNoteStack[128] = {};
u8 isSemitoneKb = 0;
u8 stBaseKeyNo = 255;
u8 playedNonScaleNote = 255;
u8 playedNoteOnM2 = 255;
u32 isKeyUp = 0;
u32 isKeyDown = 0;
u8 cntStepPreviewNonScale = 0;

namespace
{
constexpr u8 PAD_UP = 39;       // shift the layout up / leave the step edit
constexpr u8 PAD_M2 = 47;       // non-scale note, semitone keyboard
constexpr u8 PAD_STATE = 55;    // tie / mute of the selected steps
constexpr u8 PAD_DOWN = 63;     // shift the layout down
constexpr int M2_SLOT = 28;     // entry of noteByKeyboardPad used by pad 47

// The semitone keyboard's backup of the scale layout it replaced.
u8 backupTrk = 255;
u8 key2noteBuf[NUM_KEYS];
u8 note2keyBuf[128];

u8 ToneOf(int note)
{
    return (u8) (((note - (int) rootTone) % 12 + 12) % 12);
}

bool AnyNotePlayedByKey()
{
    for (int n = 0; n < 128; ++n)
        if (isNotePlayedByKey[n])
            return true;
    return false;
}

bool KeyboardNoteSounds()
{
    for (int i = 0; i <= M2_SLOT; ++i)
        if (noteByKeyboardPad[i] != 255)
            return true;
    return false;
}

bool StepHoldsNote(const stepData_t& st, u8 note)
{
    for (u8 v : st.notes)
        if (v == note)
            return true;
    return false;
}

// The keyboard-play state ends by other means than the release of its last
// key (a row shift, a layout change): the step that a step pad took the keys
// into is no longer under edit, and the top pads work again.
void LeaveKeyboardPlay()
{
    if (stepPhase != 3)
        return;
    stepPhase = 0;
    if (altEditStepNo != 255)
    {
        altEditStepNo = 255;
        PlayByStep(255);
    }
}

// The step edit ends with its audition; a step held by Shift is let go with
// its selection. Returns whether Shift held the step.
bool EndStepEdit()
{
    PlayByStep(255);
    stepPhase = 0;
    if (!isStepHold)
        return false;
    isStepHold = 0;
    stepSelBegin = stepSelEnd = 255;
    return true;
}

// A row shift while keys sound ends the keyboard-play state and any step
// edit: a step selected after the keys were pressed stops sounding with it.
void EndEditForRowShift()
{
    LeaveKeyboardPlay();
    if (stepPhase == 1)
        EndStepEdit();
    stepPhase = 0;
}

// Put the backed-up scale rows of the active track back, when the semitone
// keyboard belongs to it; the semitone keyboard is off afterwards.
void RestoreScaleLayout()
{
    if (backupTrk < NUM_TRACKS && actvTrk == backupTrk)
    {
        const u8 t = backupTrk;
        for (int k = 0; k < NUM_KEYS; ++k)
        {
            key2note[t][k] = key2noteBuf[k];
            key2tone[t][k] = key2noteBuf[k] < 128 ? ToneOf(key2noteBuf[k]) : (u8) 255;
        }
        for (int n = 0; n < 128; ++n)
            note2key[t][n] = note2keyBuf[n];
        backupTrk = 255;
    }
    isSemitoneKb = 0;
    LeaveKeyboardPlay();
}

// The last keyboard note is gone: back to idle, or to editing the step that a
// step pad took the notes into while keys were played.
void EndKeyboardPlay()
{
    if (altEditStepNo == 255)
    {
        stepPhase = 0;
        return;
    }
    stepPhase = 1;
    stepSelBegin = stepSelEnd = altEditStepNo;
    const bool chord = actvTrk < NUM_TRACKS && targetStep < MAX_STEPS
                       && CountNotes(sd[actvTrk][targetStep]) > 1;
    isChordEdit = (isOneNoteLimit == 0 || chord) ? 1 : 0;
    altEditStepNo = 255;
}

void FlashKey(u8 key)
{
    if (key < NUM_KEYS)
        dispFlash[KEY2PAD[key]] = D_AMBER;
}

// Enter `note` into the step under edit, or take it out again.
void StepEditOn(u8 key, u8 note)
{
    PlayByStep(255);
    const u8 t = actvTrk;
    const u8 s = targetStep;
    const int n = StepsOfTrack(t);
    if (note > 127 || t >= NUM_TRACKS || s >= n)
        return;

    stepData_t& st = sd[t][s];
    const u8 state = GetStepState(t, s);

    if (StepHoldsNote(st, note))
    {
        if (state == ST_SKIP)
        {
            FlashKey(key);
        }
        else if (state == ST_ON)
        {
            for (auto& v : st.notes)
                if (v == note)
                    v = 255;
            SortNotes(st);
        }
        else if (state == ST_MUTE || state == ST_TIE)
        {
            st.tieMute = 0;
            st.skip = 0;
        }
        PlayByStep(s);
        return;
    }

    if (state == ST_SKIP)
    {
        FlashKey(key);
    }
    else
    {
        int slot = -1;
        if (isStepHold == 0 && isChordEdit == 0)
        {
            // single-note edit: the new note replaces the lowest one
            slot = 0;
            int lowest = 256;
            for (int i = 0; i < 6; ++i)
                if (st.notes[i] != 255 && st.notes[i] < lowest)
                {
                    lowest = st.notes[i];
                    slot = i;
                }
        }
        else
        {
            for (int i = 0; i < 6 && slot < 0; ++i)
                if (st.notes[i] == 255)
                    slot = i;
        }
        if (slot >= 0)
        {
            st.notes[slot] = note;
            SortNotes(st);
        }
        st.tieMute = 0;
        st.skip = 0;
    }

    // a note entered on the first step of a range is held over the range
    for (int i = 1; i < n; ++i)
    {
        const int s2 = (s + i) % n;
        if (!StepInRange(s2, stepSelBegin, stepSelEnd, n))
            break;
        if (GetStepState(t, (u8) s2) != ST_SKIP)
        {
            sd[t][s2].tieMute = 1;
            sd[t][s2].skip = 0;
        }
    }
    isPutNote = 1;
    PlayByStep(s);
}
} // namespace

// ---------------------------------------------------------------------------
// Layouts

int KeyboardBuild(u8 mode, u8 trk, u8)
{
    LOGIC_LOCK;
    static u8 noteAtKey7[NUM_TRACKS] = {};
    static u8 maxIdx = 0;

    if (isSemitoneKb)
        RestoreScaleLayout();
    if (trk >= NUM_TRACKS || mode > 3)
        return 0;

    int r;
    if (mode == 3)
    {
        r = rootTone + 60;
    }
    else
    {
        r = key2note[trk][7];
        if (r == 255)
            r = key2note[trk][0] != 255 ? 127 : 0;
    }
    noteAtKey7[trk] = (u8) r;

    if (mode == 0 || mode == 3)
    {
        int count = 0;
        for (int note = 0; note < 128; ++note)
            if (IsToneInScale(ToneOf(note)))
                scaleNoteStack[count++] = (u8) note;
        for (int i = count; i < 128; ++i)
            scaleNoteStack[i] = 255;
        maxIdx = (u8) (count > 0 ? count - 1 : 0);
        noteAtKey7[trk] = (u8) ((r / 12) * 12 + rootTone);    // the root in r's octave
    }
    r = noteAtKey7[trk];

    // a scale without tones leaves the keyboard without notes
    const bool empty = scaleNoteStack[0] == 255;

    int idx = maxIdx;
    for (int i = 0; i <= maxIdx; ++i)
        if (scaleNoteStack[i] >= r)
        {
            idx = i;
            break;
        }

    if (mode == 2)
    {
        if (empty || (int) maxIdx - idx < 21)
            return 0;
        idx += 7;
    }
    else if (mode == 1)
    {
        if (empty || idx < 8)
            return 0;
        idx -= 7;
    }

    for (int n = 0; n < 128; ++n)
        note2key[trk][n] = 255;
    for (int k = 0; k < NUM_KEYS; ++k)
    {
        const int j = idx - 7 + k;
        if (!empty && j >= 0 && j <= maxIdx)
        {
            const u8 note = scaleNoteStack[j];
            key2note[trk][k] = note;
            key2tone[trk][k] = ToneOf(note);
            note2key[trk][note] = (u8) k;
        }
        else
        {
            key2note[trk][k] = 255;
            key2tone[trk][k] = 255;
        }
    }
    return 1;
}

void SemitoneKeyboard(int on)
{
    LOGIC_LOCK;
    if (on != 0 && !isSemitoneKb)
    {
        const u8 k0 = stBaseKeyNo;
        const u8 t = actvTrk;
        if (k0 >= NUM_KEYS || t >= NUM_TRACKS || scaleType == 0 || key2note[t][k0] == 255)
            return;
        for (int k = 0; k < NUM_KEYS; ++k)
            key2noteBuf[k] = key2note[t][k];
        for (int n = 0; n < 128; ++n)
        {
            note2keyBuf[n] = note2key[t][n];
            note2key[t][n] = 255;
        }
        backupTrk = t;
        const int base = (int) key2note[t][k0] - (int) k0;
        for (int k = 0; k < NUM_KEYS; ++k)
        {
            const int note = base + k;
            if (note >= 0 && note <= 127)
            {
                key2note[t][k] = (u8) note;
                key2tone[t][k] = ToneOf(note);
                note2key[t][note] = (u8) k;
            }
            else
            {
                key2note[t][k] = 255;
                key2tone[t][k] = 255;
            }
        }
        isSemitoneKb = 1;
        return;
    }
    if (isSemitoneKb)
        RestoreScaleLayout();
}

// ---------------------------------------------------------------------------
// Pad events

void OpeKey(u8 pad, u8 key, padstat_t stat)
{
    LOGIC_LOCK;
    u8 k, n;
    if (pad != 255)
    {
        if (pad >= NUM_PADS)
            return;
        k = PAD2KEY[pad];
        if (k == 255 && key == 255)
            return;                 // a multipurpose pad
        if (k < NUM_KEYS)
            n = actvTrk < NUM_TRACKS ? key2note[actvTrk][k] : (u8) 255;
        else
            n = key;
    }
    else
    {
        if (key == 255)
            return;
        k = 255;
        n = key;                    // a note from the external keyboard
    }
    if (n != 255 && n > 127)
        return;

    if (stat == PAD_ON)
    {
        switch (stepPhase)
        {
            case 0:
                PlayByKey(k, n, 1);
                stBaseKeyNo = k;
                stepPhase = 3;
                altEditStepNo = 255;
                break;
            case 1:
                StepEditOn(k, n);
                break;
            case 2:
            case 3:
                PlayByKey(k, n, 1);
                stBaseKeyNo = k;
                break;
            default:
                break;
        }
    }
    else if (stat == PAD_OFF)
    {
        PlayByKey(k, n, 0);
        stBaseKeyNo = 255;
        if (stepPhase == 3 && !AnyNotePlayedByKey())
            EndKeyboardPlay();
    }
}

void OpeMultipurposePads(u8 pad, padstat_t stat)
{
    LOGIC_LOCK;
    if (pad != PAD_UP && pad != PAD_M2 && pad != PAD_STATE && pad != PAD_DOWN)
        return;
    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;

    if (stat == PAD_ON && isPasteFilterEn && CmdClipBoardState::isPasteMode)
    {
        pasteFilterType = (u8) ((pad - PAD_UP) / 8);
        return;
    }

    const int n = StepsOfTrack(t);
    if (stat == PAD_ON)
    {
        if (pad == PAD_UP)
        {
            if (KeyboardNoteSounds())
            {
                isKeyUp = (u32) KeyboardBuild(2, t);
                EndEditForRowShift();
            }
            else if (stepPhase == 1)
            {
                if (!EndStepEdit())
                    isOneStepSel = 1;
            }
        }
        else if (pad == PAD_DOWN)
        {
            if (KeyboardNoteSounds())
            {
                isKeyDown = (u32) KeyboardBuild(1, t);
                EndEditForRowShift();
            }
        }
        else if (pad == PAD_M2)
        {
            if (viewMode != VM_MAIN)
                return;
            if (stepPhase == 1 && cntStepPreviewNonScale <= 1 && !isSemitoneKb)
            {
                playedNoteOnM2 = playedNonScaleNote;
                StepEditOn(255, playedNonScaleNote);
            }
            else if (KeyboardNoteSounds() || isSemitoneKb)
            {
                SemitoneKeyboard(1);
            }
            else if (stepPhase == 0)
            {
                const u8 note = playedNonScaleNote;
                playedNoteOnM2 = noteByKeyboardPad[M2_SLOT] = note;
                // only a note that sounds starts the keyboard-play state; with
                // none, the next step pad must still select its step
                if (note < 128)
                {
                    PlayByKey(255, note, 1);    // remembered where it goes
                    stepPhase = 3;
                    altEditStepNo = 255;
                }
            }
        }
        else if (pad == PAD_STATE)
        {
            if (viewMode == VM_MAIN && stepPhase == 1)
                ForEachStepInRange(stepSelBegin, stepSelEnd, n,
                                   [t](int s) { SwitchStepState(t, (u8) s, PAD_ON); });
        }
    }
    else if (stat == PAD_LONG)
    {
        if (pad == PAD_STATE && viewMode == VM_MAIN && stepPhase == 1)
            ForEachStepInRange(stepSelBegin, stepSelEnd, n, [t](int s) {
                const u8 state = GetStepState(t, (u8) s);
                if (state == ST_OFF || state == ST_MUTE || state == ST_ON)
                {
                    sd[t][s].tieMute = 1;
                    sd[t][s].skip = 0;
                }
            });
    }
    else if (stat == PAD_OFF)
    {
        if (pad == PAD_UP)
        {
            isKeyUp = 0;
            isOneStepSel = 0;
        }
        else if (pad == PAD_DOWN)
        {
            isKeyDown = 0;
        }
        else if (pad == PAD_M2 && playedNoteOnM2 != 255)
        {
            const u8 note = noteByKeyboardPad[M2_SLOT];
            if (note < 128)
                PlayByKey(255, note, 0);
            noteByKeyboardPad[M2_SLOT] = 255;
            playedNoteOnM2 = 255;
            if (stepPhase == 3 && !AnyNotePlayedByKey())
                EndKeyboardPlay();
        }
    }
}

// ---------------------------------------------------------------------------
// Display

void DispByOpeKeyboard(viewMode_t mode)
{
    LOGIC_LOCK;
    static u32 last_isPlay = 0;
    const u8 t = actvTrk;
    if ((int) mode < 0 || (int) mode >= NUM_MODES || t >= NUM_TRACKS)
        return;

    // layer 1: the notes of the step under edit
    bool below = false, above = false;
    for (int k = 0; k < NUM_KEYS; ++k)
        dispBufKey[1][KEY2PAD[k]] = D_OFF;
    cntStepPreviewNonScale = 0;
    if ((stepPhase == 1 || (stepPhase == 3 && altEditStepNo == targetStep)) && targetStep < MAX_STEPS
        && GetStepState(t, targetStep) == ST_ON)
    {
        const u8 lowKey = key2note[t][0];
        const u8 highKey = key2note[t][NUM_KEYS - 1];
        for (u8 n : sd[t][targetStep].notes)
        {
            if (n > 127)
                continue;
            if (!IsScaleNote(n) && !isSemitoneKb)
                ++cntStepPreviewNonScale;
            else if (lowKey != 255 && lowKey > n)
                below = true;
            else if (highKey != 255 && highKey < n)
                above = true;
            else if (note2key[t][n] < NUM_KEYS)
                dispBufKey[1][KEY2PAD[note2key[t][n]]] = D_AMBER;
        }
    }

    // layer 0: the keys being played (with Shift, every octave of them)
    bool nonScaleHeld = false;
    for (int k = 0; k < NUM_KEYS; ++k)
        dispBufKey[0][KEY2PAD[k]] = D_OFF;
    for (int i = 0; i < NUM_KEYS; ++i)
    {
        const u8 n = noteByKeyboardPad[i];
        if (n > 127)
            continue;
        const u8 kk = note2key[t][n];
        if (kk < NUM_KEYS)
        {
            if (isPadOn[PAD_SHIFT])
            {
                for (int k = 0; k < NUM_KEYS; ++k)
                    if (key2tone[t][k] == key2tone[t][kk])
                        dispBufKey[0][KEY2PAD[k]] = D_GREEN;
            }
            else
            {
                dispBufKey[0][KEY2PAD[kk]] = D_GREEN;
            }
        }
        if (!IsScaleNote(n))
            nonScaleHeld = true;
    }

    // layer 2: the notes of the step now playing
    const bool playing = isPlay && last_isPlay;
    const u8 now = nowStep[t];
    const bool nowOn = playing && now < MAX_STEPS && GetStepState(t, now) == ST_ON;
    for (int k = 0; k < NUM_KEYS; ++k)
    {
        const u8 kn = key2note[t][k];
        const bool lit = nowOn && kn != 255 && StepHoldsNote(sd[t][now], kn);
        dispBufKey[2][KEY2PAD[k]] = lit ? D_RED : D_OFF;
    }
    last_isPlay = isPlay;

    // the multipurpose pads (transparent lets the layer below show)
    disp_t* ope = dispBufByOpe[mode];
    ope[PAD_UP] = isKeyUp ? D_GREEN : above ? D_AMBER : isPadOn[PAD_UP] ? D_RED : D_TRANS;
    ope[PAD_M2] = cntStepPreviewNonScale > 0 ? D_AMBER
                  : (nonScaleHeld || playedNoteOnM2 != 255) ? D_GREEN
                  : isPadOn[PAD_M2] ? D_RED
                                     : D_TRANS;
    ope[PAD_DOWN] = isKeyDown ? D_GREEN : below ? D_AMBER : D_TRANS;
}

namespace
{
// Number of the step under edit: multiplier in the left glyph, divisor in
// the right one, a fraction mark between them when the divisor is not 1.
void DispStepLength(disp_t* out)
{
    static const u8 numPads[] = { 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46,
                                  48, 49, 50, 52, 53, 54, 56, 57, 58, 60, 61, 62 };
    const u8 t = actvTrk;
    const u8 s = targetStep < MAX_STEPS ? targetStep : 0;
    int m = sd[t][s].lenMul;
    int d = sd[t][s].lenDiv;
    jassert(m >= 1 && m <= 8 && d <= 8);
    m = juce::jlimit(1, 8, m);
    d = juce::jlimit(1, 8, d);      // a divisor 0 counts as 1
    DispNumShort((u8) (m * 10 + d), 1);
    for (u8 p : numPads)
        out[p] = dispBufPre[VM_MAIN][p];
    if (d != 1)
        out[43] = out[59] = D_AMBER;
}

// Total length of the selection in steps of the track's note value.
void DispSelectionLength(disp_t* out)
{
    static const u8 numPads[] = { 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45,
                                  48, 49, 50, 51, 52, 53, 56, 57, 58, 59, 60, 61 };
    if (stepSelBegin == NONE || stepSelEnd == NONE)
        return;
    const u8 t = actvTrk;
    int wholes = 0, eighths = 0, sixths = 0, fifths = 0, sevenths = 0;
    bool error = false;
    ForEachStepInRange(stepSelBegin, stepSelEnd, StepsOfTrack(t), [&](int s) {
        if (error || GetStepState(t, (u8) s) == ST_SKIP)
            return;
        const int m = sd[t][s].lenMul;
        switch (sd[t][s].lenDiv)
        {
            case 0:             // divisor 0 counts as 1, as everywhere
            case 1: wholes += m; break;
            case 2: eighths += 4 * m; break;
            case 4: eighths += 2 * m; break;
            case 8: eighths += m; break;
            case 3: sixths += 2 * m; break;
            case 6: sixths += m; break;
            case 5: fifths += m; break;
            case 7: sevenths += m; break;
            default: error = true; break;
        }
    });
    const int frac = (eighths % 8) * 125 + (sixths % 6) * 167 + (fifths % 5) * 200 + (sevenths % 7) * 143;
    const int total = wholes + eighths / 8 + sixths / 6 + fifths / 5 + sevenths / 7 + frac / 1000;
    DispNumShort((u8) ((error || total >= 130) ? 255 : total), 2);
    for (u8 p : numPads)
        out[p] = dispBufPre[VM_MAIN][p];
    if (frac != 0)
        out[62] = D_AMBER;
}
} // namespace

void DispMergeKeyboard(viewMode_t mode)
{
    LOGIC_LOCK;
    const u8 t = actvTrk;
    if ((int) mode < 0 || (int) mode >= NUM_MODES || t >= NUM_TRACKS)
        return;
    disp_t* out = dispBuf[mode];

    for (int k = 0; k < NUM_KEYS; ++k)
        out[KEY2PAD[k]] = D_OFF;
    if (stmDispPhase == 1)
    {
        DispStepLength(out);
    }
    else if (stmDispPhase == 2)
    {
        DispSelectionLength(out);
    }
    else
    {
        for (int k = 0; k < NUM_KEYS; ++k)
        {
            const u8 p = KEY2PAD[k];
            out[p] = dispBufKey[2][p] != D_OFF ? dispBufKey[2][p]
                     : dispBufKey[1][p] != D_OFF ? dispBufKey[1][p]
                                                 : dispBufKey[0][p];
        }
    }

    // the right-hand column
    const disp_t* ope = dispBufByOpe[VM_MAIN];
    if (isOneStepSel)
        out[PAD_UP] = D_GREEN;
    else if (ope[PAD_UP] != D_TRANS)
        out[PAD_UP] = ope[PAD_UP];
    else
        out[PAD_UP] = isPlay ? (disp_t) isSeqPlayUpper : D_OFF;

    if (isPlay && isSeqPlayNonScale == 1)
        out[PAD_M2] = D_RED;
    else if (ope[PAD_M2] != D_TRANS)
        out[PAD_M2] = ope[PAD_M2];
    else
        out[PAD_M2] = isSemitoneKb ? D_RED : D_OFF;

    disp_t state = D_OFF;
    if (stepPhase == 1)
    {
        const u8 st = GetStepState(t, targetStep);
        state = st == ST_TIE ? D_AMBER : st == ST_MUTE ? D_GREEN : D_OFF;
    }
    else if (isPlay)
    {
        for (u8 v : nowNote[t])
            if (v != 255)
            {
                state = (disp_t) dispBufStateSeqP;
                break;
            }
    }
    out[PAD_STATE] = state;

    if (ope[PAD_DOWN] != D_TRANS)
        out[PAD_DOWN] = ope[PAD_DOWN];
    else
        out[PAD_DOWN] = isPlay ? (disp_t) isSeqPlayLower : D_OFF;

    if (isPasteFilterEn && CmdClipBoardState::isPasteMode)
    {
        out[PAD_UP] = out[PAD_M2] = out[PAD_STATE] = out[PAD_DOWN] = D_OFF;
        if (pasteFilterType <= 3)
            out[PAD_UP + 8 * pasteFilterType] = D_GREEN;
    }
}
