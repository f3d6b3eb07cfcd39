// The pad dispatcher: the single entry of every pad event, its press
// bookkeeping, the routing by view mode and pad group, and the composition
// of each view mode's display.
#include "logic/Logic.h"

u32 isPadOn[NUM_PADS];
u64 padOnTime[NUM_PADS];
u64 padOnTimePre[NUM_PADS];
u8 padPressTime[NUM_PADS];
u32 isPadLp[NUM_PADS];
std::atomic<bool> isTimerStart { false };
u32 topPadPage = 0;
viewMode_t viewMode = VM_MAIN;

static void RequestRepaint()
{
    if (seams().requestRepaint)
        seams().requestRepaint();
}

// Control and function pads: both handlers see every event of pads 72..79.
static void RouteRightColumn(u8 pad, padstat_t stat, bool skipLoop)
{
    if (!(skipLoop && pad == PAD_LOOP))
        OpeCtrlPads(pad, stat);
    OpeFuncPad(pad, stat);
}

static void RouteMain(u8 pad, u8 key, padstat_t stat)
{
    if (pad == NONE)
    {
        OpeKey(NONE, key, stat);
        OpeMultipurposePads(NONE, stat);
    }
    else if (pad < 32)
    {
        OpeStep(pad, stat);
    }
    else if (pad < 64)
    {
        OpeKey(pad, key, stat);
        OpeMultipurposePads(pad, stat);
    }
    else if (pad < 72)
    {
        OpeTopPads(pad, stat);
    }
    else
    {
        RouteRightColumn(pad, stat, false);
    }
}

static void RouteCommand(u8 pad, padstat_t stat)
{
    const bool isCmdSelected = cmdMenu != NONE;
    if (pad < 32)
    {
        if (!isCmdSelected)
            OpeStep(pad, stat);
        else if (stat == PAD_OFF)
            OpeStep(pad, PAD_OFF);
        else if (stat == PAD_ON && cmdMenu == 60 && pad >= 1 && pad <= 21)
            OpeCommandMode(pad, stat);  // a pad of the transposition circle
        // other presses and long presses are dropped while a command is selected
    }
    else if (pad < 64)
    {
        OpeCommandMode(pad, stat);
    }
    else if (pad < 72)
    {
        OpeTopPads(pad, stat);
    }
    else
    {
        RouteRightColumn(pad, stat, isCmdSelected);
    }
}

static void RouteOther(u8 pad, u8 key, padstat_t stat)
{
    if (pad >= 64)
    {
        if (pad < 72)
            OpeTopPads(pad, stat);
        else
            RouteRightColumn(pad, stat, false);
        return;
    }
    switch (viewMode)
    {
        case VM_SCALE:
            OpeScaleMode(pad, key, stat);
            break;
        case VM_PROPERTY:
            // Step pads go to the step-pad handler or the item's, by press.
            OpePropMode(pad, stat);
            break;
        case VM_SNAPSHOT:
            if (pad < 32)
                OpeStep(pad, stat);
            else
                OpeSnapshotMode(pad, stat);
            break;
        case VM_MAIN:
        case VM_COMMAND:
        default:
            break;
    }
}

// The page of the top pads in Main mode follows the step-edit phase.
static void UpdateTopPadPage()
{
    if (isStepHold)
        topPadPage = 3;
    else if (stepPhase == 2)
        topPadPage = 1;
    else if (stepPhase == 1)
    {
        if (!isTPMLock)
            topPadPage = 2;
    }
    else
        topPadPage = 0;
}

u8 padHeldBy[NUM_PADS];
viewMode_t padPressMode[NUM_PADS];
u8 noteHeldBy[128];
u8 padCutBy[NUM_PADS];
u8 noteCutBy[128];
bool isCutRelease = false;

namespace
{
void RecordPress(u8 pad)
{
    isPadOn[pad] = 1;
    if (pad < 32)
        isStepPadTaken[pad] = 0;
    padPressMode[pad] = viewMode;
    padOnTime[pad] = seams().millis ? (u64) seams().millis() : 0;
    padPressTime[pad] = 1;
}

// The step handler's claim on a step pad stays through the routing of its
// release (a mode entered meanwhile sends the release back to the step
// handler) and goes after it.
void RecordRelease(u8 pad)
{
    isPadOn[pad] = 0;
    padHeldBy[pad] = 0;
    padOnTimePre[pad] = padOnTime[pad];
    padPressTime[pad] = 0;
    isPadLp[pad] = 0;
}

bool AnyPadHeld(int first, int last)
{
    for (int p = first; p <= last; ++p)
        if (isPadOn[p])
            return true;
    return false;
}

bool AnyNoteHeld()
{
    for (u8 held : noteHeldBy)
        if (held != 0)
            return true;
    return false;
}

// No gesture state outlives the pads that keep it, whichever handler their
// releases reached (a mode switch, a menu or a command may have taken them
// elsewhere): after every release, what no held pad keeps any more ends.
void EndWhatNoPadHolds()
{
    EndTopPadsLetGo();
    // The loop shown while Shift and Loop are held.
    if (isPadOn[PAD_LOOP] == 0)
        isShowLoop = 0;
    // Shift held with nothing selected.
    if (stepPhase == 2 && isPadOn[PAD_SHIFT] == 0)
        stepPhase = 0;
    // Keyboard play ends with the last key, pad 47 and external note let go
    // (and the step pad that took the keys' step).
    if (stepPhase == 3 && !AnyPadHeld(32, 63) && !AnyNoteHeld() && !AnyStepPadHeld())
    {
        stepPhase = 0;
        if (altEditStepNo != NONE)
        {
            altEditStepNo = NONE;
            PlayByStep(255);
        }
    }
    // The step that took the keys' notes is theirs only during keyboard play
    // (a command or a mode change may have ended it).
    if (stepPhase != 3)
        altEditStepNo = NONE;
    // The semitone keyboard's base is a key held now: its pad let go (its
    // release may have gone to a menu or another mode), the base goes too.
    if (stBaseKeyNo < NUM_KEYS && isPadOn[KEY2PAD[stBaseKeyNo]] == 0)
        stBaseKeyNo = NONE;
}

// Route one event that passed the ledger (pad NONE: an external note), then
// show the result.
void Route(u8 pad, u8 key, padstat_t stat)
{
    const bool isExtNote = pad == NONE;
    if (viewMode == VM_MAIN)
        RouteMain(pad, key, stat);
    else if (viewMode == VM_COMMAND && !isExtNote)
        RouteCommand(pad, stat);
    else if (!isExtNote)
        RouteOther(pad, key, stat);

    if (stat == PAD_OFF)
    {
        if (pad < 32)
            isStepPadTaken[pad] = 0;
        EndWhatNoPadHolds();
    }

    if (viewMode == VM_MAIN)
        UpdateTopPadPage();

    DispByOpe();

    if (stat != PAD_LONG)
        RequestRepaint();
}

// A release no completed gesture makes: the handlers end what the press
// started and commit nothing.
void RouteCut(u8 pad, u8 key)
{
    const bool was = isCutRelease;
    isCutRelease = true;
    Route(pad, key, PAD_OFF);
    isCutRelease = was;
}

// The ledger's part of an external-keyboard note. False: not routed.
bool PassNote(u8 bit, u8 note, padstat_t stat)
{
    u8& held = noteHeldBy[note];
    u8& cut = noteCutBy[note];
    if (stat == PAD_ON)
    {
        cut &= (u8) ~bit;
        // Another source holds the note already: it sounds; this press only
        // joins the hold.
        const bool isFirst = (held & (u8) ~bit) == 0;
        held |= bit;
        return isFirst;
    }
    if (stat != PAD_OFF)
        return false;
    if ((held & bit) == 0)
    {
        // The release of a cut press does nothing; nor does one while
        // another source holds the note. A release nobody's press explains
        // goes on as it always did.
        const bool wasCut = (cut & bit) != 0;
        cut &= (u8) ~bit;
        return !wasCut && held == 0;
    }
    held &= (u8) ~bit;
    return held == 0;
}

// The ledger's part of a pad event. False: not routed.
bool PassPad(u8 bit, u8 pad, padstat_t stat)
{
    u8& held = padHeldBy[pad];
    u8& cut = padCutBy[pad];
    if (stat == PAD_ON)
    {
        cut &= (u8) ~bit;
        if ((held & (u8) ~bit) != 0)
        {
            held |= bit;  // another source holds the pad: one gesture
            return false;
        }
        held |= bit;
        RecordPress(pad);
        return true;
    }
    if (stat == PAD_OFF)
    {
        if ((held & bit) == 0)
        {
            // The release of a cut press does nothing, nor does a release
            // while only other sources hold the pad. A release no source's
            // press explains (nothing holds the pad, or its press was
            // recorded without a source) clears the record and goes on.
            const bool wasCut = (cut & bit) != 0;
            cut &= (u8) ~bit;
            if (wasCut || held != 0)
                return false;
            RecordRelease(pad);
            return true;
        }
        held &= (u8) ~bit;
        if (held != 0)
            return false;  // another source still holds the pad
        RecordRelease(pad);
        return true;
    }
    // A long press of a held pad belongs to the mode that took the press: it
    // never reaches another mode's handler.
    return isPadOn[pad] == 0 || padPressMode[pad] == viewMode;
}
}  // namespace

void OpeRootFrom(inputSource_t source, u8 pad, u8 key, padstat_t stat)
{
    LOGIC_LOCK;
    if (!isTimerStart.load())
        return;
    if (stat != PAD_OFF && stat != PAD_ON && stat != PAD_LONG)
        return;
    if (source >= NUM_IN_SOURCES)
        return;
    const u8 bit = InBit(source);

    if (pad >= NUM_PADS)
    {
        // No pad: a note of the external keyboard, or nothing at all.
        if (key > 127)
            return;
        if (!PassNote(bit, key, stat))
            return;
        Route(NONE, key, stat);
        return;
    }
    if (!PassPad(bit, pad, stat))
        return;
    Route(pad, key, stat);
}

void OpeRoot(u8 pad, u8 key, padstat_t stat)
{
    OpeRootFrom(pad < NUM_PADS ? IN_CONTROLLER : IN_EXTKB, pad, key, stat);
}

bool IsPadHeldFrom(inputSource_t source, u8 pad)
{
    LOGIC_LOCK;
    return source < NUM_IN_SOURCES && pad < NUM_PADS && (padHeldBy[pad] & InBit(source)) != 0;
}

void CancelPad(u8 pad)
{
    LOGIC_LOCK;
    if (pad >= NUM_PADS || (isPadOn[pad] == 0 && padHeldBy[pad] == 0))
        return;
    padCutBy[pad] |= padHeldBy[pad];
    RecordRelease(pad);
    RouteCut(pad, 255);
}

void ForgetPadPress(u8 pad)
{
    LOGIC_LOCK;
    if (pad >= NUM_PADS)
        return;
    padCutBy[pad] |= padHeldBy[pad];
    RecordRelease(pad);
    if (pad < 32)
        isStepPadTaken[pad] = 0;
}

namespace
{
// Cut the presses of the sources on one pad; the pad is let go when no other
// source holds it.
void CutPadOf(u8 sources, u8 pad)
{
    u8& held = padHeldBy[pad];
    // A press recorded without its source goes with a cut of every pad source.
    const bool isUnsourced = held == 0 && isPadOn[pad] != 0 && (sources | InBit(IN_EXTKB)) == IN_ALL_SOURCES;
    if ((held & sources) == 0 && !isUnsourced)
        return;
    padCutBy[pad] |= (u8) (held & sources);
    held &= (u8) ~sources;
    if (held == 0)
        CancelPad(pad);
}
}  // namespace

void CancelHeldPad(inputSource_t source, u8 pad)
{
    LOGIC_LOCK;
    if (source < NUM_IN_SOURCES && pad < NUM_PADS)
        CutPadOf(InBit(source), pad);
}

void CancelHeldInput(u8 sources)
{
    LOGIC_LOCK;
    sources &= IN_ALL_SOURCES;
    if (sources == 0)
        return;
    for (int p = 0; p < NUM_PADS; ++p)
        CutPadOf(sources, (u8) p);
    for (int n = 0; n < 128; ++n)
    {
        u8& held = noteHeldBy[n];
        if ((held & sources) == 0)
            continue;
        noteCutBy[n] |= (u8) (held & sources);
        held &= (u8) ~sources;
        if (held == 0)
            RouteCut(NONE, (u8) n);
    }
    if ((sources & InBit(IN_PCKEY)) != 0)
        CancelPCKeyScan();
}

void ReleaseHeldPads()
{
    // The external keyboard does not need the window: its notes go on.
    CancelHeldInput((u8) (IN_ALL_SOURCES & ~InBit(IN_EXTKB)));
}

// ---------------------------------------------------------------------------
// Display composition of each view mode
// ---------------------------------------------------------------------------

static bool HasSelection()
{
    return stepSelBegin != NONE && stepSelEnd != NONE;
}

static void ComposeCommand()
{
    disp_t* buf = dispBuf[VM_COMMAND];
    DispByOpeStepPads();
    DispByOpeCtrlPads(VM_COMMAND);
    for (int p = 40; p < 60; ++p)
        buf[p] = D_OFF;
    static const u8 cmdPads[13] = { 43, 44, 45, 46, 47, 51, 52, 54, 55, 60, 61, 62, 63 };
    bool isCmdPad = false;
    for (u8 p : cmdPads)
    {
        buf[p] = D_GREEN;
        isCmdPad = isCmdPad || p == cmdMenu;
    }
    if (isCmdPad)
        buf[cmdMenu] = D_AMBER;

    const bool sel = HasSelection();
    const bool isUpDown = cmdMenu == 44 || cmdMenu == 51 || cmdMenu == 52;
    if (isUpDown && sel)
        buf[40] = buf[48] = D_GREEN;
    if (isCurUpExec)
        buf[40] = D_AMBER;
    if (isCurDnExec)
        buf[48] = D_AMBER;

    const bool isPlain = cmdMenu == 43 || cmdMenu == 46 || cmdMenu == 47 || cmdMenu == 55 || cmdMenu == 63;
    const bool isRipple = cmdMenu == 45 || cmdMenu == 54 || cmdMenu == 61 || cmdMenu == 62;
    if (isQuickCmd == 0 && sel && (isPlain || (isRipple && stepSelBegin <= stepSelEnd)))
        buf[56] = D_GREEN;
    if (isEnterEn)
        buf[56] = D_AMBER;

    DispByOpeFuncPads(VM_COMMAND);
    DispByOpeTopPads(VM_COMMAND);
    DispCmdMerge();
}

static void ComposeScale()
{
    disp_t* buf = dispBuf[VM_SCALE];
    disp_t* inner = dispBufCCL[0];
    DispByOpeKeyboard(VM_SCALE);
    DispByOpeCtrlPads(VM_SCALE);
    for (int p = 0; p < 32; ++p)
        buf[p] = D_OFF;

    const int d = ((int) rootTone - (int) rootBase + 12) % 12;
    if (scaleMenu == 23)
    {
        // Root menu: the new root among the other tones.
        for (int k = 0; k < 12; ++k)
            buf[P_CC_UPPER[k]] = k == d ? D_AMBER : (k == 0 ? D_OFF : D_GREEN);
    }
    else if (scaleMenu == 31)
    {
        // Total transpose: the circle picture.
        for (int p = 0; p < 40; ++p)
            buf[p] = dispBufByOpe[VM_SCALE][p];
    }
    else
    {
        for (int k = 0; k < 12; ++k)
            buf[P_CC_UPPER[k]] = IsToneInScale(k) ? D_AMBER : D_GREEN;
        if (markedTone < 12 && (isPadOn[3] || rotState != 0))
            buf[P_CC_UPPER[markedTone]] = D_RED;
        if (scaleMenu == NONE)
        {
            for (int k = 0; k < 12; ++k)
            {
                disp_t c = D_OFF;
                if (isSelTone[k])
                    c = IsToneInScale(k) ? D_AMBER : D_GREEN;
                else if (isKeyTone[k] || noteCnt[k] != 0)
                    c = D_GREEN;
                inner[P_CC_LOWER[k]] = c;
            }
        }
        else if (scaleMenu == 7 || scaleMenu == 15)
        {
            for (int k = 0; k < 12; ++k)
                inner[P_CC_LOWER[k]] = D_OFF;
        }
    }

    buf[77] = fitToScalePhase > 0 ? D_AMBER : D_OFF;
    buf[78] = fitToScalePhase < 0 ? D_AMBER : D_OFF;

    for (u8 p : { 7, 15, 23, 31 })
        buf[p] = p == scaleMenu ? D_AMBER : D_RED;
    if (scaleMenu == NONE)
    {
        if (isPadOn[30])
            buf[30] = D_AMBER;
        if (rotState == 1)
            buf[0] = D_RED;
        if (rotState == -1)
            buf[6] = D_RED;
    }

    DispByOpeTopPads(VM_SCALE);
    DispScaleMerge();
}

static void ComposeProperty()
{
    DispByOpeStepPads();
    DispByOpeCtrlPads(VM_PROPERTY);
    DispByOpeTopPads(VM_PROPERTY);
    DispPropMerge(0);
}

static void ComposeSnapshot()
{
    disp_t* buf = dispBuf[VM_SNAPSHOT];
    DispByOpeStepPads();
    for (int p = 32; p < 64; ++p)
        buf[p] = D_OFF;
    if (activeSlot < 8)
        buf[40 + activeSlot] = D_RED;
    if (isKeptSlot[0])
    {
        buf[48] = D_AMBER;
        dispBlink[VM_SNAPSHOT][48] = D_OFF;
    }
    else
    {
        dispBlink[VM_SNAPSHOT][48] = D_AMBER;
    }
    const int slots = trkSS < NUM_TRACKS ? juce::jmin((int) stackSize[trkSS], 8) : 0;
    for (int s = 1; s < slots; ++s)
        buf[48 + s] = isKeptSlot[s] ? D_AMBER : D_OFF;
    for (int p = 32; p < 40; ++p)
        buf[p] = D_RED;
    DispByOpeCtrlPads(VM_SNAPSHOT);
    DispByOpeFuncPads(VM_SNAPSHOT);
    DispByOpeTopPads(VM_SNAPSHOT);
    DispMergeStepPads(VM_SNAPSHOT);
}

void DispByOpe()
{
    LOGIC_LOCK;
    const viewMode_t mode = viewMode;
    switch (mode)
    {
        case VM_MAIN:
            DispByOpeStepPads();
            DispByOpeKeyboard(mode);
            DispByOpeCtrlPads(mode);
            DispByOpeFuncPads(mode);
            DispByOpeTopPads(mode);
            DispMergeStepPads(mode);
            DispMergeKeyboard(mode);
            break;
        case VM_COMMAND: ComposeCommand(); break;
        case VM_SCALE: ComposeScale(); break;
        case VM_PROPERTY: ComposeProperty(); break;
        case VM_SNAPSHOT: ComposeSnapshot(); break;
        default:
            DispFinal(0);
            return;
    }

    // Every mode: the top row, and the block the playback is about to enter.
    for (int p = 64; p < 72; ++p)
        dispBuf[mode][p] = dispBufByOpe[mode][p];
    const bool isApc = midiCtrlType == 3;
    if (isApc)
        for (int p = 68; p < 72; ++p)
            dispBlink[mode][p] = D_OFF;
    if ((isPlay || stepPhase == 2) && actvTrk < NUM_TRACKS)
    {
        const int nextBlk = nextStep[actvTrk] / STEPS_PER_BLOCK;
        if (nextBlk < 4 && nextBlk != actvBlk[actvTrk])
        {
            if (isApc)
                dispBlink[mode][BLK2PAD[nextBlk]] = D_RED;
            else
                dispBuf[mode][BLK2PAD[nextBlk]] = D_RED;
        }
    }
    DispFinal(0);
}
