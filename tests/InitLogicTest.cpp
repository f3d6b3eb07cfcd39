// Start-up of the logic: the time-base fix-ups, the offered scales and the
// starting state of transport, selection, display, clipboards and snapshots.
#include "KeyboardTestSupport.h"
#include <cstring>

namespace
{
// Compares the whole struct byte by byte, so every field and any padding must equal the empty step
// exactly.
bool SameStep(const stepData_t& a, const stepData_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

TEST(InitLogic, TimeBaseFixUps)
{
    // The settings before start-up, and the time base, export time base and clock multiplier
    // expected after it.
    struct Case
    {
        u16 timebase, timebaseXp;
        u16 wantTimebase, wantXp;
        u8 wantMck;
    };
    // In each row mckMag is the final time base divided by 24, e.g. 960 gives 40 and 48 gives 2. A
    // time base that is not a multiple of 24 comes down to one, e.g. 100 gives 96 and 50 gives 48.
    const Case cases[] = {
        { 100, 480, 96, 400, 4 },       // export rounded to a multiple of 100 before 100 becomes 96
        { 96, 48, 96, 96, 4 },          // export raised to the time base
        { 48, 480, 48, 480, 2 },
        { 960, 1000, 960, 960, 40 },
        { 24, 100, 24, 96, 1 },
        { 50, 75, 48, 50, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.timebase);
        // The rig is not started yet, so the values set below are what the start-up works on.
        StartedRig rig(false);
        timebase = c.timebase;
        timebaseXp = c.timebaseXp;
        rig.Start();
        EXPECT_EQ(timebase, c.wantTimebase);
        EXPECT_EQ(timebaseXp, c.wantXp);
        EXPECT_EQ(mckMag, c.wantMck);
    }
}

TEST(InitLogic, ATimeBaseBelow24NeverBecomesZero)
{
    StartedRig rig(false);
    // Time base 0 ends at 24, the lowest result, with mckMag 1, so nothing later divides by a zero
    // time base.
    timebase = 0;
    timebaseXp = 480;
    rig.Start();
    EXPECT_EQ(timebaseXp, 480);         // 0 was taken as 1
    EXPECT_EQ(timebase, 24);
    EXPECT_EQ(mckMag, 1);
}

TEST(InitLogic, StartingState)
{
    StartedRig rig(false);
    // leftovers that start-up must clear
    stepSelBegin = 4;
    stepSelEnd = 9;
    stepPhase = 3;
    actvTrk = 2;
    actvBlk[2] = 1;
    viewMode = VM_PROPERTY;
    altEditStepNo = 7;
    noteByKeyboardPad[3] = 60;
    isNotePlayedByKey[60] = 1;
    isPadOn[10] = 1;
    dispBlink[2][5] = D_RED;
    dispTopmost[20] = D_RED;
    cmdMenu = 44;
    tpDir = 2;
    pasteFilterType = 3;
    fitToScalePhase = 2;
    scaleTypeOrg = 4;

    InitLogic();
    // In every mode's buffer pads 64 and 68 start amber, the first track and block on the top
    // pads, and no blink remains.
    for (int m = 0; m < NUM_MODES; ++m)
    {
        EXPECT_EQ(dispBuf[m][64], D_AMBER) << m;
        EXPECT_EQ(dispBuf[m][68], D_AMBER) << m;
        for (int p = 0; p < NUM_PADS; ++p)
            EXPECT_EQ(dispBlink[m][p], D_OFF);
    }
    for (int p = 0; p < NUM_PADS; ++p)
    {
        EXPECT_EQ(dispTopmost[p], D_TRANS);
        EXPECT_EQ(isPadOn[p], 0u);
    }
    for (u8 n : noteByKeyboardPad)
        EXPECT_EQ(n, 255);
    EXPECT_EQ(isNotePlayedByKey[60], 0u);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepSelEnd, 255);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(targetStep, 0);
    EXPECT_EQ(altEditStepNo, 255);
    EXPECT_EQ(actvTrk, 0);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(isPlay, 0);
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        EXPECT_EQ(actvBlk[t], 0);
        EXPECT_EQ(isFollow[t], 1u);
        EXPECT_EQ(nextStep[t], 0);      // the play cursor on step 0
        EXPECT_EQ(isReqClrTick[t], 1u);
        EXPECT_EQ(key2note[t][7], 60);  // initial layouts
    }
    EXPECT_EQ(reqRewind, 255);
    EXPECT_EQ(cmdMenu, 255);
    EXPECT_EQ(tpDir, 1);
    EXPECT_EQ(pasteFilterType, 0);
    EXPECT_EQ(fitToScalePhase, 0);
    EXPECT_EQ(scaleTypeOrg, 0u);

    // the first picture: the first track and block amber
    isTimerStart = true;
    DispByOpe();
    const ByteList sent = rig.ctrl();
    EXPECT_EQ(sent.size(), 80u);
    EXPECT_TRUE(Contains(sent, Led(64, LED_AMBER))) << Hex(sent);
    EXPECT_TRUE(Contains(sent, Led(68, LED_AMBER))) << Hex(sent);
    EXPECT_TRUE(Contains(sent, Led(65, LED_OFF))) << Hex(sent);
}

TEST(InitLogic, OfferedScales)
{
    StartedRig rig(false);
    userScaleNum = 3;
    // The pattern sits in bits 1..14; start-up must leave these bits exactly as they were (checked
    // with the mask 0x7FFE below).
    const u32 builtIn = 0x2AAAu << 1;   // bits 1..14 as the settings left them
    // Bits 18..24 set beforehand: with three user scales, start-up sets bits 15..17, clears 18..24
    // and sets bits 0 and 25.
    scaleEnabled = builtIn | (0x7Fu << 18);
    rig.Start();
    for (int b = 15; b <= 17; ++b)
        EXPECT_TRUE(scaleEnabled & (1u << b)) << b;
    for (int b = 18; b <= 24; ++b)
        EXPECT_FALSE(scaleEnabled & (1u << b)) << b;
    EXPECT_TRUE(scaleEnabled & 1u);
    EXPECT_TRUE(scaleEnabled & (1u << 25));
    EXPECT_EQ(scaleEnabled & 0x7FFEu, builtIn);
}

TEST(InitLogic, ClipboardsAndSnapshotsStartEmpty)
{
    StartedRig rig(false);
    // Scribble on clipboards, snapshots and their counters before start, so the checks below show
    // that start-up empties them.
    sdCB[1][7].notes[0] = 60;
    sdCB[3][127].gate = 0;
    lengthCB[1] = 4;
    sdSS[2][3][9].notes[0] = 61;
    sdSS[0][7][0].skip = 1;
    stackSize[2] = 3;
    rig.Start();
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(lengthCB[c], 0);
        for (int s = 0; s < MAX_STEPS; ++s)
            ASSERT_TRUE(SameStep(sdCB[c][s], EmptyStep(s))) << c << " " << s;
    }
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        EXPECT_EQ(stackSize[t], 0);
        for (int k = 0; k < 8; ++k)
            for (int s = 0; s < MAX_STEPS; ++s)
                ASSERT_TRUE(SameStep(sdSS[t][k][s], EmptyStep(s))) << t << " " << k << " " << s;
    }
    // EmptyStep takes the step index, so the empty step is compared per index; for index 1 its
    // swingSide is 0.
    EXPECT_EQ(sdCB[0][1].swingSide, 0);  // the empty step of an odd index
}

TEST(InitLogic, KeyboardsFollowTheConfiguredRoot)
{
    StartedRig rig(false);
    // Root F in the major scale: key 7 plays 65, key 8 plays 67 and key 10 plays 70, on every
    // track, so start-up builds the layouts from the configured root.
    rootTone = 5;                       // F major
    rig.Start();
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        EXPECT_EQ(key2note[t][7], 65);
        EXPECT_EQ(key2note[t][8], 67);
        EXPECT_EQ(key2note[t][10], 70);  // B flat
    }
}

// Tracks of different note values start together on the first start: every
// track begins its first step on the first tick.
TEST(InitLogic, TracksOfOtherNoteValuesStartInPhase)
{
    StartedRig rig;
    // Track 1's steps last half as long, so it moves on every timebase/2 ticks while track 0 moves
    // every timebase ticks.
    td[1].noteVal = 3;                  // "1/8": half as long as track 0's "1/4"
    sd[0][0].notes[0] = 60;
    sd[0][1].notes[0] = 62;
    sd[1][0].notes[0] = 64;
    sd[1][1].notes[0] = 65;
    rig.clearPorts();
    rig.press(72);                      // Play
    rig.release(72);
    // The first tick starts step 0 on both tracks together, so both note-ons arrive at once.
    rig.ticks(1);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 60, 95), NoteOn(1, 64, 95) })) << Hex(rig.inst());
    rig.clearPorts();
    // Nothing sounds until timebase/2 ticks after the first; then track 1 ends 64 and starts 65.
    rig.ticks(timebase / 2 - 1);
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
    rig.ticks(1);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOff(1, 64), NoteOn(1, 65, 95) })) << Hex(rig.inst());
    rig.clearPorts();
    // Another half step brings track 0 to step 1 after one full time base.
    rig.ticks(timebase / 2);
    EXPECT_TRUE(Contains(rig.inst(), NoteOn(0, 62, 95))) << Hex(rig.inst());
}

TEST(InitLogic, TheFirstTrackAndBlockShowInEveryMode)
{
    StartedRig rig;
    // After each mode switch and redraw, pads 64 and 68 must be amber and the other top pads
    // 65..67 and 69..71 off.
    for (viewMode_t m : { VM_COMMAND, VM_SCALE, VM_PROPERTY, VM_SNAPSHOT, VM_MAIN })
    {
        SCOPED_TRACE((int) m);
        ModeSwitch(m);
        DispByOpe();
        EXPECT_EQ(dispData[64], D_AMBER);
        EXPECT_EQ(dispData[68], D_AMBER);
        for (int p : { 65, 66, 67, 69, 70, 71 })
            EXPECT_EQ(dispData[p], D_OFF) << p;
    }
}
