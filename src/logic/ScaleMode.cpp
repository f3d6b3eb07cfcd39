// Scales and fit-to-scale: the current scale and its tables, the fitting of
// played notes onto the scale, and Scale mode's pads (scale list, user-scale
// save, root, total transpose, tone editing, rotation, tone count, auditions,
// the keyboard area and the fit save) with its display merge.
#include "logic/Logic.h"
#include "logic/Glyphs.h"
#include "logic/StepRange.h"
#include "shared/NameTables.h"
#include <algorithm>

const int scaleTones[15][12] = {
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },  // Chromatic
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 },  // Major
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 },  // Minor
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1 },  // Harmonic Minor
    { 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0 },  // Major Pentatonic
    { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0 },  // Minor Pentatonic
    { 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0 },  // Blues
    { 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0 },  // Japanese
    { 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0 },  // Freygish
    { 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1 },  // Gypsy
    { 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1 },  // Flamenco
    { 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0 },  // Altered
    { 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0 },  // Whole Tone
    { 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0 },  // Half-Whole Dim
    { 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1 },  // Whole-Half Dim
};

u32 scaleType = 1;
u16 userScaleTones[10] = { 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095 };
int scaleTonesSB[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
u32 scaleTypeOrg = 0;
u8 isEdited = 0;
u32 scaleTypeUser = 15;
u32 scaleEnabled = 32767;
u8 userScaleNum = 3;
u8 rootTone = 0;
u8 rootBase = 0;
u8 markedTone = 0;
i8 rotState = 0;
i8 fitToScalePhase = 0;
u8 isFitSaveAvail = 0;
u8 scaleEditRange[2] = { 3, 2 };
u8 scaleMenu = 255;
u8 isEnterMenu = 0;
i16 biasCir = 0;
i16 biasCirPre = 0;
u8 noteCnt[12] = {};
u32 isSelTone[12] = {};
u8 lastNote = 71;
u32 isKeyTone[12] = {};
u8 selKeyNo = 255;
juce::String szScale;
juce::String szRoot;

namespace
{
// Pad 56's press was taken by the fit save.
bool isFitSavePress = false;

constexpr u8 MENU_LIST = 7;
constexpr u8 MENU_SAVE = 15;
constexpr u8 MENU_ROOT = 23;
constexpr u8 MENU_TRANSPOSE = 31;
constexpr u8 PAD_FIT_SAVE = 56;
constexpr u32 SCRATCH = 25;

// The menu after the previous Scale-mode event, and whether the scratch scale
// was saved in the save menu now open.
u8 scaleMenuPre = 255;
u8 isSaved = 0;

u8 FitNote(u8 note);

// The save pad blinks while the save menu is open. The step-pad blink marks
// of the shown block are copied over pad 9 at every merge, so the mark is
// kept for that pad in every block.
void SetSaveBlink(disp_t colour)
{
    dispBlink[VM_SCALE][9] = colour;
    for (int b = 0; b < 4; ++b)
        dispBlinkLS[VM_SCALE][b * STEPS_PER_BLOCK + 9] = colour;
}

// Two glyphs of each scale type (0..25).
struct GlyphPair
{
    const u32* left;
    const u32* right;
};
const GlyphPair SCALE_GLYPHS[26] = {
    { CD_C, CD_R }, { CD_M, CD_J }, { CD_M, CD_N }, { CD_H, CD_M }, { CD_M, CD_P },
    { CD_N, CD_P }, { CD_B, CD_L }, { CD_J, CD_P }, { CD_F, CD_G }, { CD_G, CD_S },
    { CD_F, CD_M }, { CD_A, CD_T }, { CD_W, CD_L }, { CD_H, CD_W }, { CD_W, CD_H },
    { CD_U, CD_1 }, { CD_U, CD_2 }, { CD_U, CD_3 }, { CD_U, CD_4 }, { CD_U, CD_5 },
    { CD_U, CD_6 }, { CD_U, CD_7 }, { CD_U, CD_8 }, { CD_U, CD_9 }, { CD_U, CD_0 },
    { CD_LESS, CD_GREAT },
};

// The letter of each root (a sharp adds a plus glyph).
const u32* const ROOT_LETTER[12] = { CD_C, CD_C, CD_D, CD_D, CD_E, CD_F, CD_F, CD_G, CD_G, CD_A, CD_A, CD_B };
const bool ROOT_SHARP[12] = { false, true, false, true, false, false, true, false, true, false, true, false };

int ToneOfNote(int note)
{
    return ((note - (int) rootTone) % 12 + 12) % 12;
}

// Tone of a pad on the upper / lower ring, -1 when the pad is not on it.
int UpperRingTone(u8 pad)
{
    for (int t = 0; t < 12; ++t)
        if (P_CC_UPPER[t] == pad)
            return t;
    return -1;
}

int LowerRingTone(u8 pad)
{
    for (int t = 0; t < 12; ++t)
        if (P_CC_LOWER[t] == pad)
            return t;
    return -1;
}

bool IsMenuPad(u8 pad)
{
    return pad == MENU_LIST || pad == MENU_SAVE || pad == MENU_ROOT || pad == MENU_TRANSPOSE;
}

void RebuildKeyboards()
{
    for (u8 t = 0; t < NUM_TRACKS; ++t)
        KeyboardBuild(0, t);
}

// The tracks an edit range (Total Transpose, fit save) acts on, and whether
// it takes their stored snapshots too.
int RangeTracks(u8 range, u8* tracks, bool& withSnapshots)
{
    withSnapshots = range == 1 || range == 3;
    if (range >= 2)
    {
        for (u8 t = 0; t < NUM_TRACKS; ++t)
            tracks[t] = t;
        return NUM_TRACKS;
    }
    tracks[0] = actvTrk < NUM_TRACKS ? actvTrk : 0;
    return 1;
}

// Snapshot slots of a track that are in use (the others are never shown).
int SnapshotsInUse(u8 trk)
{
    return std::min<int>(stackSize[trk], 8);
}

// Every step array an edit range acts on: each chosen track's steps, then
// its stored snapshots. f(trk, steps).
template <typename F>
void ForEachRangeArray(u8 range, F&& f)
{
    u8 tracks[NUM_TRACKS];
    bool withSnapshots = false;
    const int n = RangeTracks(range, tracks, withSnapshots);
    for (int i = 0; i < n; ++i)
    {
        const u8 t = tracks[i];
        f(t, sd[t]);
        if (withSnapshots)
            for (int k = 0; k < SnapshotsInUse(t); ++k)
                f(t, sdSS[t][k]);
    }
}

// Total transpose by delta semitones over the tracks of scaleEditRange[0].
// All or nothing: any note leaving 0..127 refuses the whole, and so does a
// range without a single note.
bool TotalTranspose(int delta)
{
    // Trial results of every array (up to four tracks, each with its eight
    // snapshots), kept for the write-back.
    static i16 out[NUM_TRACKS * 9][MAX_STEPS][6];
    struct Target
    {
        stepData_t* steps;
        u8 trk;
    };
    Target targets[NUM_TRACKS * 9];
    int count = 0;
    ForEachRangeArray(scaleEditRange[0], [&](u8 t, stepData_t* steps) { targets[count++] = { steps, t }; });

    int notes = 0;
    for (int i = 0; i < count; ++i)
    {
        const int r = TransposeTrialCount(targets[i].steps, out[i], (i8) delta, 1, targets[i].trk);
        if (r < 0)
            return false;
        notes += r;
    }
    if (notes == 0)
        return false;

    for (int i = 0; i < count; ++i)
    {
        const int n = StepsOfTrack(targets[i].trk);
        for (int s = 0; s < n; ++s)
            for (int j = 0; j < 6; ++j)
                targets[i].steps[s].notes[j] = (u8) out[i][s][j];
    }
    return true;
}

// Write the fitted notes into the steps of the fit-save range. A note that
// cannot be fitted becomes empty; each changed step is sorted again so that
// its notes stay ascending with the empty slots last.
void FitSave()
{
    // The rule depends only on the note while the save runs: take it once per
    // note value, so the lock is held for a table walk, not a scale search
    // per note.
    u8 fitted[256];
    for (int v = 0; v < 256; ++v)
        fitted[v] = FitNote((u8) v);
    ForEachRangeArray(scaleEditRange[1], [&fitted](u8 t, stepData_t* steps) {
        const int n = StepsOfTrack(t);
        for (int s = 0; s < n; ++s)
        {
            stepData_t& st = steps[s];
            bool changed = false;
            for (u8& v : st.notes)
            {
                const u8 f = fitted[v];
                if (f != v)
                {
                    v = f;
                    changed = true;
                }
            }
            if (changed)
                SortNotes(st);
        }
    });
    fitToScalePhase = 0;
}

// The scratch scale takes an edit of the current scale.
void StartScratchEdit()
{
    if (scaleType == SCRATCH)
        return;
    for (int t = 0; t < 12; ++t)
        scaleTonesSB[t] = IsToneInScale(t) ? 1 : 0;
    scaleTypeOrg = scaleType;
    scaleType = SCRATCH;
    isEdited = 1;
}

// Next offered scale type in direction dir (+1 / -1); user slots only in
// the save menu. Stays when none is offered.
void StepScaleType(int dir)
{
    const bool userOnly = scaleMenu == MENU_SAVE;
    const int from = (int) std::min<u32>(scaleType, SCRATCH);
    for (int i = 1; i <= 26; ++i)
    {
        const int type = ((from + dir * i) % 26 + 26) % 26;
        if (userOnly && (type < 15 || type > 24))
            continue;
        if ((scaleEnabled >> type) & 1u)
        {
            scaleType = (u32) type;
            return;
        }
    }
}

void StopKeyboardNotes()
{
    ReleaseKeyboardNotes();
    for (auto& k : isKeyTone)
        k = 0;
}

// ---------------------------------------------------------------------------
// Upper half (pads 0..31)

void OpenOrCloseMenu(u8 pad)
{
    if (scaleMenu == pad)
    {
        scaleMenu = 255;
        return;
    }
    disp_t* layer = dispBufByOpe[VM_SCALE];
    switch (pad)
    {
        case MENU_LIST:
            scaleMenu = MENU_LIST;
            DispScName(layer, D_RED, 2);
            isEnterMenu = 1;
            break;
        case MENU_SAVE:
            if (scaleType != SCRATCH)
                break;
            scaleMenu = MENU_SAVE;
            scaleType = scaleTypeUser;
            DispScName(layer, D_RED, 2);
            isEnterMenu = 1;
            isSaved = 0;
            isReqClrBlink = 1;
            break;
        case MENU_ROOT:
            scaleMenu = MENU_ROOT;
            rootBase = rootTone;
            DispRoot(layer, 2);
            isEnterMenu = 1;
            break;
        case MENU_TRANSPOSE:
            scaleMenu = MENU_TRANSPOSE;
            rootBase = rootTone;
            biasCir = biasCirPre = 0;
            DispTpCC(0);
            DispRoot(layer, 2);
            isEnterMenu = 1;
            break;
        default:
            break;
    }
}

void ListOrSavePress(u8 pad)
{
    if (pad == 0 || pad == 16)
    {
        if (scaleMenu == MENU_LIST && isEdited)
        {
            scaleType = scaleTypeOrg;
            isEdited = 0;
        }
        else
        {
            StepScaleType(pad == 0 ? +1 : -1);
        }
        ApplyNewScale();
        isEnterMenu = 0;
        return;
    }
    if (pad == 9 && scaleMenu == MENU_SAVE)
    {
        if (scaleType >= 15 && scaleType <= 24)
        {
            u16 mask = 0;
            for (int t = 0; t < 12; ++t)
                if (scaleTonesSB[t] == 1)
                    mask = (u16) (mask | (1u << t));
            userScaleTones[scaleType - 15] = mask;
            ApplyNewScale();
        }
        scaleMenu = 255;
        isSaved = 1;
        return;
    }
    const int t = UpperRingTone(pad);
    if (t >= 0)
    {
        isSelTone[t] = 1;
        PlayByCC((u8) t, lastNote);
    }
}

void RootPress(u8 pad)
{
    const int t = UpperRingTone(pad);
    if (t < 0)
        return;
    rootTone = (u8) ((rootBase + t) % 12);
    RebuildKeyboards();
    DispRoot(dispBufByOpe[VM_SCALE], 2);
    isEnterMenu = 0;
}

void TransposePress(u8 pad)
{
    if (pad >= 10 && pad <= 12)
    {
        tpDir = (u8) (pad - 10);
        DispTpCC(255);
        return;
    }
    const int t = UpperRingTone(pad);
    if (t < 0)
        return;
    int b = 0;
    if (t != 0)
        b = tpDir == 2 ? t : tpDir == 0 ? t - 12 : (t <= 6 ? t : t - 12);
    biasCir = (i16) b;
    if (TotalTranspose(biasCir - biasCirPre))
    {
        biasCirPre = biasCir;
        DispTpCC((u8) t);
        rootTone = (u8) ((rootBase + t) % 12);
        RebuildKeyboards();
        DispRoot(dispBufByOpe[VM_SCALE], 2);
    }
    isEnterMenu = 0;
}

void NoMenuPress(u8 pad)
{
    const int up = UpperRingTone(pad);
    if (up > 0)
    {
        // A tone that a held key plays stays as it is.
        if (selKeyNo != 255 && isKeyTone[up])
            return;
        StartScratchEdit();
        scaleTonesSB[up] = scaleTonesSB[up] == 1 ? 0 : 1;
        ApplyNewScale();
        return;
    }
    if (up == 0)
    {
        PlayByCC(12, lastNote);
        markedTone = 0;
        return;
    }
    const int low = LowerRingTone(pad);
    if (low >= 0)
    {
        isSelTone[low] = 1;
        PlayByCC((u8) low, lastNote);
        return;
    }
    if (pad == 0 || pad == 6)
    {
        rotState = pad == 0 ? 1 : -1;
        RotScale();
    }
    else if (pad == 30)
    {
        CntNoteInTone();
    }
}

void UpperPress(u8 pad)
{
    const bool menuBefore = scaleMenu != 255;
    if (IsMenuPad(pad))
        OpenOrCloseMenu(pad);
    else if (scaleMenu == MENU_LIST || scaleMenu == MENU_SAVE)
        ListOrSavePress(pad);
    else if (scaleMenu == MENU_ROOT)
        RootPress(pad);
    else if (scaleMenu == MENU_TRANSPOSE)
        TransposePress(pad);
    else
        NoMenuPress(pad);

    // A menu takes the keyboard's notes away.
    if (menuBefore || scaleMenu != 255)
        StopKeyboardNotes();
}

void UpperRelease(u8 pad)
{
    if (pad == 0 || pad == 6)
        rotState = 0;
    else if (pad == 30)
        std::fill(std::begin(noteCnt), std::end(noteCnt), (u8) 0);

    const bool listMenu = scaleMenu == MENU_LIST || scaleMenu == MENU_SAVE;
    const int t = listMenu ? UpperRingTone(pad) : LowerRingTone(pad);
    if (t >= 0)
    {
        isSelTone[t] = 0;
        PlayByCC((u8) t, 255);
    }
    if (!listMenu && pad == P_CC_UPPER[0])
        PlayByCC(12, 255);

    if (scaleMenu != 255 && pad == scaleMenu && !isEnterMenu)
        scaleMenu = 255;
}

// ---------------------------------------------------------------------------
// Keyboard area (pads 32..63)

// The tone each held key lit in isKeyTone (255 none).
u8 toneOfKey[NUM_KEYS] = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                           255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };

void KeyboardArea(u8 pad, padstat_t stat)
{
    // Pad 56 pressed while the fit save was available is the fit save until
    // it is let go; pressed as a key, it stays a key.
    if (pad == PAD_FIT_SAVE)
    {
        if (stat == PAD_ON)
            isFitSavePress = isFitSaveAvail != 0;
        if (isFitSavePress)
        {
            if (stat == PAD_ON)
                FitSave();
            else if (stat == PAD_OFF)
            {
                isFitSaveAvail = 0;
                isFitSavePress = false;
            }
            return;
        }
    }

    const u8 k = PAD2KEY[pad];
    const u8 t = actvTrk < NUM_TRACKS ? actvTrk : 0;
    const u8 n = k < NUM_KEYS ? key2note[t][k] : (u8) 255;
    // A key whose press started a note of its own ends that note when let
    // go, whatever the audition or the layout did meanwhile.
    const bool keySounds = stat == PAD_OFF && k < NUM_KEYS && noteByKeyboardPad[k] != 255;
    if (keySounds)
        OpeKey(pad, 255, stat);
    if (n <= 127)
    {
        lastNote = n;
        const int tone = ToneOfNote(n);
        if (keySounds)
        {
            // let go above
        }
        else if (noteByCC[tone] == n)
        {
            // the audition already sounds this very note
        }
        else if (isSelTone[tone])
        {
            // the audition of this tone moves to the key's note
            PlayByCC((u8) tone, 255);
            PlayByCC((u8) tone, lastNote);
        }
        else
        {
            OpeKey(pad, 255, stat);
        }
        if (stat == PAD_ON)
        {
            isKeyTone[tone] = 1;
            toneOfKey[k] = (u8) tone;
            if (selKeyNo == 255)
                selKeyNo = k;
        }
    }
    if (stat == PAD_OFF && k < NUM_KEYS)
    {
        // The tone the press lit goes out, even when the layout moved the
        // key onto another note (a tone edit or a row shift meanwhile).
        if (toneOfKey[k] < 12)
            isKeyTone[toneOfKey[k]] = 0;
        toneOfKey[k] = 255;
        if (selKeyNo == k)
            selKeyNo = 255;
    }
    OpeMultipurposePads(pad, stat);
}

// When the menu changed with this event: end what belonged to the old menu.
void EndOfEvent()
{
    if (scaleMenu != scaleMenuPre)
    {
        rotState = 0;
        PlayByCC(255, 255);
        SetSaveBlink(D_OFF);
        for (auto& s : isSelTone)
            s = 0;
        if (scaleMenuPre == MENU_SAVE)
        {
            scaleTypeUser = scaleType;
            if (!isSaved)
            {
                scaleType = SCRATCH;
                ApplyNewScale();
            }
        }
    }
    scaleMenuPre = scaleMenu;
}
} // namespace

bool IsToneInScale(int tone)
{
    if (tone < 0 || tone > 11)
        return false;
    if (scaleType == SCRATCH)
        return scaleTonesSB[tone] == 1;
    if (scaleType >= 15 && scaleType <= 24)
        return ((userScaleTones[scaleType - 15] >> tone) & 1) != 0;
    if (scaleType <= 14)
        return scaleTones[scaleType][tone] == 1;
    return false;
}

namespace
{
// The fitting rule itself; the caller holds the logic lock.
u8 FitNote(u8 note)
{
    if (note == 255 || fitToScalePhase == 0)
        return note;
    const int d = fitToScalePhase > 0 ? 1 : -1;
    int c = note;
    for (int i = 0; i < 12; ++i, c += d)
    {
        if (c < 0 || c > 127)
            return 255;
        if (IsToneInScale(ToneOfNote(c)))
            return (u8) c;
    }
    return 255;
}
} // namespace

u8 FitToScale(u8 note)
{
    LOGIC_LOCK;
    return FitNote(note);
}

void ApplyNewScale()
{
    LOGIC_LOCK;
    for (u8 t = 0; t < NUM_TRACKS; ++t)
    {
        KeyboardBuild(0, t);
        if (fitToScalePhase != 0)
            StepNoteOff(t);
    }
    DispScName(dispBufByOpe[VM_SCALE], D_RED, 2);
}

void CntNoteInTone()
{
    LOGIC_LOCK;
    std::fill(std::begin(noteCnt), std::end(noteCnt), (u8) 0);
    const u8 t = actvTrk;
    if (t >= NUM_TRACKS)
        return;
    ForEachStepInRange(beginStep[t], endStep[t], StepsOfTrack(t), [t](int s) {
        if (GetStepState(t, (u8) s) != ST_ON)
            return;
        for (u8 n : sd[t][s].notes)
        {
            if (n > 127)
                continue;
            u8& c = noteCnt[ToneOfNote(n)];
            if (c < 255)  // a tone used very often still shows as used
                ++c;
        }
    });
}

void RotScale()
{
    LOGIC_LOCK;
    const int d = rotState;
    if (d == 0)
        return;
    int r = d;
    for (int tries = 0; tries < 12; ++tries, r += d)
    {
        int rotated[12];
        for (int i = 0; i < 12; ++i)
            rotated[i] = IsToneInScale(((r + i) % 12 + 12) % 12) ? 1 : 0;
        if (rotated[0] != 1)
            continue;
        for (int i = 0; i < 12; ++i)
            scaleTonesSB[i] = rotated[i];
        if (scaleType != SCRATCH)
        {
            scaleTypeOrg = scaleType;
            scaleType = SCRATCH;
            isEdited = 1;
        }
        markedTone = (u8) ((((int) markedTone - r) % 12 + 12) % 12);
        ApplyNewScale();
        return;
    }
}

void DispRoot(disp_t* layer, u8 place)
{
    LOGIC_LOCK;
    if (rootTone < 12)
    {
        DispChara(layer, ROOT_LETTER[rootTone], ROOT_SHARP[rootTone] ? CD_PLUS : CD_OFF, D_AMBER, place);
        szRoot = rootName[rootTone];
    }
    else
    {
        DispChara(layer, CD_MINUS, CD_MINUS, D_AMBER, place);
        szRoot = "--";
    }
}

void DispScName(disp_t* layer, u8 colour, u8 place)
{
    LOGIC_LOCK;
    const disp_t c = colour <= 3 ? (disp_t) colour : D_RED;
    if (scaleType <= SCRATCH)
    {
        DispChara(layer, SCALE_GLYPHS[scaleType].left, SCALE_GLYPHS[scaleType].right, c, place);
        szScale = scaleName[scaleType];
    }
    else
    {
        DispChara(layer, CD_MINUS, CD_MINUS, c, place);
        szScale = "";
    }
}

void OpeScaleMode(u8 pad, u8, padstat_t stat)
{
    LOGIC_LOCK;
    if (pad < 32)
    {
        if (stat == PAD_ON)
            UpperPress(pad);
        else if (stat == PAD_OFF)
            UpperRelease(pad);
    }
    else if (pad < 64)
    {
        KeyboardArea(pad, stat);
    }
    EndOfEvent();
}

void LeaveScaleMenus()
{
    LOGIC_LOCK;
    scaleMenu = 255;
    EndOfEvent();
    isEnterMenu = 0;
    // Gestures of the visit end with it.
    for (auto& k : isKeyTone)
        k = 0;
    std::fill(std::begin(toneOfKey), std::end(toneOfKey), (u8) 255);
    selKeyNo = 255;
    std::fill(std::begin(noteCnt), std::end(noteCnt), (u8) 0);
    isFitSavePress = false;
}

void DispScaleMerge()
{
    LOGIC_LOCK;
    disp_t* buf = dispBuf[VM_SCALE];
    const disp_t* ope = dispBufByOpe[VM_SCALE];
    const u8 t = actvTrk < NUM_TRACKS ? actvTrk : 0;

    // The layout pads of the right-hand column shift the keyboard here too.
    for (u8 p : { (u8) 39, (u8) 63 })
        buf[p] = ope[p] != D_TRANS ? ope[p] : D_OFF;
    buf[47] = buf[55] = D_OFF;

    if (scaleMenu != MENU_TRANSPOSE)
    {
        for (int k = 0; k < 12; ++k)
            dispBufCCL[1][P_CC_LOWER[k]] = D_OFF;
        if (scaleMenu == 255 && isPlay)
            for (u8 n : seqNoteNo)
                if (n <= 127)
                    dispBufCCL[1][P_CC_LOWER[ToneOfNote(n)]] = D_RED;
        for (int k = 0; k < 12; ++k)
        {
            const u8 p = P_CC_LOWER[k];
            buf[p] = dispBufCCL[1][p] != D_OFF ? dispBufCCL[1][p] : dispBufCCL[0][p];
        }
    }

    if (isFitSaveAvail)
    {
        for (int k = 0; k < NUM_KEYS; ++k)
            buf[KEY2PAD[k]] = D_OFF;
        buf[PAD_FIT_SAVE] = fitToScalePhase == 0 ? D_RED : D_AMBER;
        return;
    }

    if (scaleMenu == 255)
    {
        for (int k = 0; k < NUM_KEYS; ++k)
        {
            const u8 p = KEY2PAD[k];
            disp_t c = dispBufKey[2][p] != D_OFF ? dispBufKey[2][p]
                       : dispBufKey[1][p] != D_OFF ? dispBufKey[1][p]
                                                   : dispBufKey[0][p];
            const u8 n = key2note[t][k];
            if (n <= 127)
            {
                const int tone = ToneOfNote(n);
                if (isSelTone[tone])
                    c = noteByCC[tone] == n ? D_AMBER : D_GREEN;
            }
            buf[p] = c;
        }
        return;
    }

    for (int p = 24; p <= 30; ++p)
        buf[p] = ope[p];
    for (int k = 0; k < NUM_KEYS; ++k)
        buf[KEY2PAD[k]] = ope[KEY2PAD[k]];
    if (scaleMenu == MENU_LIST || scaleMenu == MENU_SAVE)
    {
        buf[0] = isPadOn[0] ? D_OFF : D_RED;
        buf[16] = isPadOn[16] ? D_OFF : D_RED;
    }
    SetSaveBlink(scaleMenu == MENU_SAVE ? D_AMBER : D_OFF);
}

bool FitSavePressTaken()
{
    return isFitSavePress;
}
