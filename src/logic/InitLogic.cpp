// Start-up of the logic: every piece of its state at its starting value, once,
// before any timer runs and before pad events are let through.
#include "logic/Logic.h"

namespace
{
// Everything but the file read; true when the loaded file had fields brought
// into range.
bool InitLogicWith(const u8* image)
{
    LOGIC_LOCK;

    // pad maps for the configured controller
    MakeTable();

    // pad and display state
    for (auto& n : noteByKeyboardPad)
        n = 255;
    for (auto& p : isNotePlayedByKey)
        p = 0;
    for (auto& p : isPadOn)
        p = 0;
    for (auto& p : padHeldBy)
        p = 0;
    for (auto& p : isStepPadTaken)
        p = 0;
    for (auto& n : noteHeldBy)
        n = 0;
    for (auto& p : padCutBy)
        p = 0;
    for (auto& n : noteCutBy)
        n = 0;
    for (auto& mode : dispBlink)
        for (auto& d : mode)
            d = D_OFF;
    for (auto& d : dispTopmost)
        d = D_TRANS;

    // transport and editing state
    isPlay = 0;
    viewMode = VM_MAIN;
    isOneStepSel = 0;
    targetStep = 0;
    isPutNote = 0;
    stmDispPhase = 0;
    isStepHold = 0;
    altEditStepNo = 255;
    stepSelEnd = 255;
    stepSelBegin = 255;
    stepPhase = 0;
    actvTrk = 0;
    for (auto& b : actvBlk)
        b = 0;
    for (auto& f : isFollow)
        f = 1;

    // the first track and its first block are lit in every view mode
    for (auto& mode : dispBuf)
        mode[64] = mode[68] = D_AMBER;

    // export resolution: at least the playback resolution and a whole
    // multiple of it, fixed before the sequence is loaded
    if (timebase == 0)
        timebase = 1;
    if (timebaseXp < timebase)
        timebaseXp = timebase;
    timebaseXp = (u16) (timebaseXp / timebase * timebase);

    const bool adjusted = InitSequenceFrom((int) isAutoResume, image);

    // every track starts its first step on the first tick of the first
    // start, so tracks of different note values never start out of phase
    for (auto& r : isReqClrTick)
        r = 1;
    reqRewind = 255;

    // offered scales: the first n user scales, the chromatic scale and the
    // scratch scale always
    {
        const int n = juce::jlimit(0, 10, (int) userScaleNum);
        for (int i = 0; i < 10; ++i)
        {
            const u32 bit = 1u << (15 + i);
            if (i < n)
                scaleEnabled |= bit;
            else
                scaleEnabled &= ~bit;
        }
        scaleEnabled |= 1u | (1u << 25);
    }

    for (u8 t = 0; t < NUM_TRACKS; ++t)
        KeyboardBuild(3, t);

    scaleTypeOrg = 0;
    fitToScalePhase = 0;
    cmdMenu = 255;
    tpDir = 1;
    pasteFilterType = 0;

    // clipboards and snapshots start empty
    for (int c = 0; c < 4; ++c)
    {
        for (int s = 0; s < MAX_STEPS; ++s)
            sdCB[c][s] = EmptyStep(s);
        lengthCB[c] = 0;
    }
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        for (int k = 0; k < 8; ++k)
            for (int s = 0; s < MAX_STEPS; ++s)
                sdSS[t][k][s] = EmptyStep(s);
        stackSize[t] = 0;
    }

    InitFuncPad();

    // MIDI clock divider, then the playback resolution a multiple of 24
    mckMag = (u8) (timebase / 24);
    timebase = (u16) (timebase / 24 * 24);
    if (timebase == 0)
    {
        // only a resolution below 24 can get here (the settings never give
        // one); playback divides by it, so keep the smallest valid one
        timebase = 24;
        mckMag = 1;
    }
    // the sequence was read at the unrounded Time Base: a swing above the
    // playback resolution would turn steps into SKIP or stretch them
    ClampTrackSwing();

    InitPCKey();
    SetDispVal();
    return adjusted;
}
} // namespace

void InitLogic()
{
    // the sequence file is read before the logic lock is taken
    u8 image[SEQ_FILE_SIZE];
    const bool usable = isAutoResume != 0 && ReadSequenceImage(image);
    if (InitLogicWith(usable ? image : nullptr))
        KeepAdjustedFile();
}
