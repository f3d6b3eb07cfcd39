// The playback clock, tick by tick: what reaches the instrument port and the
// sync port on which tick, which step each track starts when, and what the
// transport requests do.
#include "PlaybackRig.h"

namespace
{
bool IsClock(const Ev& e) { return e.bytes == B({ 0xF8 }); }

std::vector<Ev> WithoutClocks(const std::vector<Ev>& log)
{
    std::vector<Ev> out;
    for (auto& e : log)
        if (!IsClock(e))
            out.push_back(e);
    return out;
}

std::vector<int> ClockTicks(const std::vector<Ev>& log)
{
    std::vector<int> out;
    for (auto& e : log)
        if (IsClock(e))
            out.push_back(e.tick);
    return out;
}

// Step starts expected every `len` ticks from `from`, cycling through `steps`.
std::vector<StepStartEv> Cycle(int from, int len, std::vector<int> steps, int count)
{
    std::vector<StepStartEv> out;
    for (int i = 0; i < count; ++i)
        out.push_back({ from + i * len, steps[(size_t) i % steps.size()] });
    return out;
}
} // namespace

// ---------------------------------------------------------------------------
// Sync output
// ---------------------------------------------------------------------------

TEST(TickProcSync, StreamFromLaunchClockPositionContinueLocateAndOneStop)
{
    PlayRig rig(48);            // mckMag 2: a clock every second tick
    isSyncEn = 1;
    SetNotes(0, 0, { 60 });
    rig.start();
    const int n = 32 * 48 + 10;     // one pass of the track and into the next
    rig.run(n);
    rig.stop();
    rig.run(20);                    // stopped: nothing at all

    std::vector<Ev> expected;
    for (int k = 0; k < n; ++k)
    {
        if (k % 2 == 0)
            expected.push_back({ k, B({ 0xF8 }) });
        if (k == 0)
        {
            expected.push_back({ 0, B({ 0xF2, 0, 0 }) });
            expected.push_back({ 0, B({ 0xFB }) });
        }
        if (k == 48)                // the Continue left the locate pending
            expected.push_back({ 48, B({ 0xF2, 4, 0 }) });
        if (k == 32 * 48)           // 31 -> 0
            expected.push_back({ k, B({ 0xF2, 0, 0 }) });
    }
    expected.push_back({ n, B({ 0xFC }) });     // the stop, logged with the next tick
    EXPECT_EQ(rig.syncLog, expected);
    EXPECT_TRUE(rig.sync().size() == expected.size());
}

class TickProcClock : public testing::TestWithParam<int>
{
};

TEST_P(TickProcClock, EveryTimebaseOver24Ticks)
{
    const int tb = GetParam();
    PlayRig rig(tb);
    isSyncEn = 1;
    rig.start();
    const int mck = tb / 24;
    rig.run(3 * mck + 1);
    EXPECT_EQ(ClockTicks(rig.syncLog), (std::vector<int> { 0, mck, 2 * mck, 3 * mck }));
}
INSTANTIATE_TEST_SUITE_P(TimeBases, TickProcClock, testing::Values(24, 48, 96, 480));

TEST(TickProcSync, NothingOnTheSyncPortWithSyncOff)
{
    PlayRig rig(48);
    SetNotes(0, 0, { 60 });
    rig.start();
    rig.run(200);
    rig.stop();
    EXPECT_TRUE(rig.sync().empty());
    EXPECT_FALSE(rig.instLog.empty());
}

struct PositionCase
{
    const char* name;
    int tb, noteVal, lenMul, blocks, startStep, offset;
    Bytes position;     // empty: no Song Position at all
};

class TickProcSongPosition : public testing::TestWithParam<PositionCase>
{
};

TEST_P(TickProcSongPosition, OfTheStartStep)
{
    const PositionCase& c = GetParam();
    PlayRig rig(c.tb);
    isSyncEn = 1;
    syncOffset = (i16) c.offset;
    td[0].noteVal = (u8) c.noteVal;
    td[0].blocks = (u8) c.blocks;
    SetPlayRange(0);
    for (int s = 0; s < MAX_STEPS; ++s)
        sd[0][s].lenMul = (u8) c.lenMul;
    MoveWhileStopped(0, c.startStep);
    rig.start();
    rig.run(1);
    ByteList expected { B({ 0xF8 }) };
    if (!c.position.empty())
        expected.push_back(c.position);
    expected.push_back(B({ 0xFB }));    // the Continue goes out either way
    EXPECT_EQ(rig.sync(), expected);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, TickProcSongPosition,
    testing::Values(PositionCase { "Step0", 48, 2, 1, 1, 0, 0, B({ 0xF2, 0x00, 0x00 }) },
                    PositionCase { "Sixteenths200", 48, 2, 1, 2, 50, 0, B({ 0xF2, 0x48, 0x01 }) },
                    PositionCase { "OffsetAdded", 48, 2, 1, 1, 3, 5, B({ 0xF2, 17, 0 }) },
                    PositionCase { "NegativeGivesZero", 48, 2, 1, 1, 3, -300, B({ 0xF2, 0, 0 }) },
                    // 3 x 30720 ticks = 384 sixteenths: the sum passes 16 bits
                    PositionCase { "SumBeyond16Bits", 960, 0, 8, 1, 3, 0, B({ 0xF2, 0x00, 0x03 }) },
                    PositionCase { "Largest", 48, 2, 1, 1, 0, 16383, B({ 0xF2, 0x7F, 0x7F }) },
                    // Song Position has 14 bits: a later position is not sent at all
                    PositionCase { "Beyond14BitsNone", 48, 2, 1, 1, 1, 16383, {} },
                    PositionCase { "FarBeyondNone", 48, 2, 1, 1, 0, 32767, {} }),
    [](const testing::TestParamInfo<PositionCase>& i) { return std::string(i.param.name); });

TEST(TickProcSync, PositionOffTheSixteenthWaitsForOneThatFalls)
{
    PlayRig rig(48);
    isSyncEn = 1;
    td[0].noteVal = 4;      // "1/16" triplet: 8 ticks, two thirds of a sixteenth
    td[0].triplet = 1;
    MoveWhileStopped(0, 1);
    rig.start();
    rig.run(40);
    // Step 1 starts at 8 ticks (not a sixteenth): no position with the
    // Continue. Step 3 starts at 24 ticks = 2 sixteenths, so the pending
    // position goes out on the first tick inside step 3 (tick 17).
    EXPECT_EQ(WithoutClocks(rig.syncLog), (std::vector<Ev> { { 0, B({ 0xFB }) }, { 17, B({ 0xF2, 2, 0 }) } }));
}

// ---------------------------------------------------------------------------
// Notes: gate, swing, ties, mutes
// ---------------------------------------------------------------------------

TEST(TickProcNotes, SwingAndGateTiming)
{
    PlayRig rig(48);
    td[0].noteVal = 3;      // "1/8": 24 ticks
    td[0].swing = 12;       // a quarter of a quarter note: 24 x 12 / 48 = 6
    SetNotes(0, 0, { 60 });
    sd[0][0].gate = 1;      // even step lengthened to 30, gate 2/4: off at 15
    SetNotes(0, 1, { 62 });
    sd[0][1].gate = 0;      // odd step shortened to 18, gate 1/4: off at 4
    SetNotes(0, 2, { 64, 67 });
    sd[0][2].gate = 3;      // full gate: off at the next step start (30)
    SetNotes(0, 4, { 65 });
    sd[0][4].swingResp = 0; // no swing: 24 ticks
    sd[0][4].gate = 1;      // off at 12
    SetNotes(0, 5, { 66 });
    rig.start();
    rig.run(140);
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> {
                              { 0, NoteOn(0, 60, 100) },
                              { 15, NoteOff(0, 60) },
                              { 30, NoteOn(0, 62, 100) },
                              { 34, NoteOff(0, 62) },
                              { 48, NoteOn(0, 64, 100) },
                              { 48, NoteOn(0, 67, 100) },
                              { 78, NoteOff(0, 64) },   // step 3 is empty
                              { 78, NoteOff(0, 67) },
                              { 96, NoteOn(0, 65, 100) },
                              { 108, NoteOff(0, 65) },
                              { 120, NoteOn(0, 66, 100) },
                              { 138, NoteOff(0, 66) },  // odd step: 18 ticks
                          }));
}

TEST(TickProcNotes, SixNotesInSlotOrderOnTheTracksChannel)
{
    PlayRig rig(48);
    SetNotes(2, 0, { 40, 44, 47, 52, 56, 59 }, 127);
    midiCh[2] = 9;
    rig.start();
    rig.run(1);
    std::vector<Ev> expected;
    for (int n : { 40, 44, 47, 52, 56, 59 })
        expected.push_back({ 0, NoteOn(9, n, 127) });
    EXPECT_EQ(rig.instEv(), expected);
}

enum class MuteKind { None, Track, Global };

class TickProcTie : public testing::TestWithParam<MuteKind>
{
};

TEST_P(TickProcTie, HoldsNotesAndMutesSilenceThem)
{
    const MuteKind m = GetParam();
    PlayRig rig(48);
    SetNotes(0, 0, { 60 });             // gate 3: sounds to the end of the step
    sd[0][1].tieMute = 1;               // TIE
    SetNotes(0, 2, { 62 });
    SetNotes(0, 3, { 64 });
    sd[0][3].tieMute = 2;               // MUTE
    rig.start();
    rig.run(20);
    if (m == MuteKind::Track)
        td[0].mute = 1;
    if (m == MuteKind::Global)
        isMute = 1;
    rig.run(200);
    if (m == MuteKind::None)
        EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { 0, NoteOn(0, 60, 100) }, { 96, NoteOff(0, 60) },
                                                   { 96, NoteOn(0, 62, 100) }, { 144, NoteOff(0, 62) } }));
    else    // the TIE turns the held note off, and nothing new sounds
        EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { 0, NoteOn(0, 60, 100) }, { 48, NoteOff(0, 60) } }));
}
INSTANTIATE_TEST_SUITE_P(Mutes, TickProcTie, testing::Values(MuteKind::None, MuteKind::Track, MuteKind::Global));

TEST(TickProcNotes, TracksRouteToTheirOwnTargets)
{
    PlayRig rig(48);
    routingType[1] = 1;     // "Test Sound"
    SetNotes(0, 0, { 60 });
    SetNotes(1, 0, { 72 });
    rig.start();
    rig.run(1);
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { 0, NoteOn(0, 60, 100) } }));
    EXPECT_EQ(rig.drainSynth(), (ByteList { NoteOn(1, 72, 100) }));
}

// ---------------------------------------------------------------------------
// Loops, rewinds, repeats, resume
// ---------------------------------------------------------------------------

TEST(TickProcPosition, WrappingLoopOrderAndLocateOnlyOnTheWayDown)
{
    PlayRig rig(48);
    isSyncEn = 1;
    td[0].noteVal = 4;      // "1/16": 12 ticks, one sixteenth
    SetRange(0, 30, 2);
    MoveWhileStopped(0, 30);
    rig.start();
    rig.run(300);
    EXPECT_EQ(rig.starts(0), Cycle(0, 12, { 30, 31, 0, 1, 2 }, 25));
    std::vector<Ev> expected { { 0, B({ 0xF2, 30, 0 }) }, { 0, B({ 0xFB }) } };
    for (int k = 24; k < 300; k += 60)      // after each 31 -> 0, none after 2 -> 30
        expected.push_back({ k, B({ 0xF2, 0, 0 }) });
    EXPECT_EQ(WithoutClocks(rig.syncLog), expected);
}

TEST(TickProcPosition, PlainLoopLocatesAtEveryReturn)
{
    PlayRig rig(48);
    isSyncEn = 1;
    td[0].noteVal = 4;
    SetRange(0, 4, 12);
    MoveWhileStopped(0, 4);
    rig.start();
    rig.run(250);
    EXPECT_EQ(rig.starts(0), Cycle(0, 12, { 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 21));
    EXPECT_EQ(WithoutClocks(rig.syncLog), (std::vector<Ev> { { 0, B({ 0xF2, 4, 0 }) },
                                                             { 0, B({ 0xFB }) },
                                                             { 108, B({ 0xF2, 4, 0 }) },
                                                             { 216, B({ 0xF2, 4, 0 }) } }));
}

TEST(TickProcPosition, RewindWhilePlayingWaitsForTheActiveTrack)
{
    PlayRig rig(48);
    td[1].noteVal = 4;      // 12 ticks
    rig.run(0);
    rig.start();
    rig.run(60);
    {
        LOGIC_LOCK;         // Shift + Play while playing
        reqRewind = actvTrk;
        isReqLocate = 1;
    }
    rig.run(90);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { 0, 0 }, { 48, 1 }, { 96, 0 }, { 144, 1 } }));
    // Track 1 replays its current step until the active track's boundary.
    EXPECT_EQ(rig.starts(1), (std::vector<StepStartEv> { { 0, 0 }, { 12, 1 }, { 24, 2 }, { 36, 3 }, { 48, 4 },
                                                          { 60, 4 }, { 72, 4 }, { 84, 4 },
                                                          { 96, 0 }, { 108, 1 }, { 120, 2 }, { 132, 3 }, { 144, 4 } }));
}

TEST(TickProcPosition, RewindAtStartBeginsEveryTrackAtItsBeginStep)
{
    PlayRig rig(48);
    SetRange(1, 8, 15);
    MoveWhileStopped(1, 8);
    rig.start();
    rig.run(200);
    rig.stop();
    rig.clearLogs();
    reqRewind = 0;          // Shift + Play while stopped
    rig.start();
    const int t0 = rig.tick;
    rig.run(1);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { t0, 0 } }));
    EXPECT_EQ(rig.starts(1), (std::vector<StepStartEv> { { t0, 8 } }));
    EXPECT_EQ(rig.starts(2), (std::vector<StepStartEv> { { t0, 0 } }));
}

TEST(TickProcPosition, RepeatRestartsFromThePreviousStart)
{
    PlayRig rig(48);
    SetNotes(0, 5, { 65 });
    MoveWhileStopped(0, 5);
    rig.start();
    rig.run(150);
    rig.stop();
    rig.clearLogs();
    isReqRepeat = 1;        // pad 39 + Play
    rig.start();
    const int t0 = rig.tick;
    rig.run(49);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { t0, 5 }, { t0 + 48, 6 } }));
    EXPECT_EQ(rig.starts(1), (std::vector<StepStartEv> { { t0, 0 }, { t0 + 48, 1 } }));
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { t0, NoteOn(0, 65, 100) }, { t0 + 48, NoteOff(0, 65) } }));
    EXPECT_EQ(isReqRepeat, 0);
}

TEST(TickProcPosition, ResumeKeepsThePhaseOfTwoTracksWithDifferentLengths)
{
    PlayRig rig(48);
    td[1].noteVal = 5;                  // "1/32": 6 ticks x multiplier
    for (int s = 0; s < 32; ++s)
        sd[1][s].lenMul = 4;            // 24 ticks
    sd[1][0].lenMul = 5;                // 30 ticks, so the tracks drift apart
    SetNotes(1, 1, { 50 });
    rig.start();
    rig.run(58);                        // track 0: 10 ticks into step 1; track 1: 4 into step 2
    rig.stop();
    rig.clearLogs();
    rig.start();
    const int t0 = rig.tick;
    rig.run(49);
    // The active track restarts its step; track 1 resumes its previous step at
    // tick 18 and so starts step 2 six ticks later, as it did before.
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { t0, 1 }, { t0 + 48, 2 } }));
    EXPECT_EQ(rig.starts(1), (std::vector<StepStartEv> { { t0, 1 }, { t0 + 6, 2 }, { t0 + 30, 3 } }));
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { t0, NoteOn(1, 50, 100) }, { t0 + 6, NoteOff(1, 50) } }));
}

TEST(TickProcPosition, StepSetByHandIsTakenEvenOutsideTheLoop)
{
    PlayRig rig(48);
    SetRange(0, 4, 7);
    MoveWhileStopped(0, 20);
    rig.start();
    rig.run(48 * 3 + 1);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { 0, 20 }, { 48, 21 }, { 96, 22 }, { 144, 23 } }));
}

// A step set beyond the track (a script can ask for any step) is a rest of no
// length: the track goes on from step 0 at the next tick, and the display
// stays on a block that exists.
TEST(TickProcPosition, StepSetByHandBeyondTheTrackIsAnEmptyMoment)
{
    PlayRig rig(48);
    SetNotes(0, 0, { 60 });
    MoveWhileStopped(0, 100);
    rig.start();
    rig.run(2);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { 0, 100 }, { 1, 0 } }));
    EXPECT_EQ(actvBlk[0], 0);
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { 1, NoteOn(0, 60, 100) } }));
}

TEST(TickProcPosition, StepMovedWhilePlayingIsTakenAtTheNextBoundary)
{
    PlayRig rig(48);
    rig.start();
    rig.run(10);
    {
        LOGIC_LOCK;
        nextStep[0] = 9;
        isReqPosChg[0] = 1;
        isStepMoved[0] = 1;
    }
    rig.run(100);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { 0, 0 }, { 48, 9 }, { 96, 10 } }));
}

// ---------------------------------------------------------------------------
// Follow, display, script events
// ---------------------------------------------------------------------------

namespace
{
// Track 0 of two blocks playing 31 -> 32 with an audition and a keyboard note on.
void FollowSetup(PlayRig& rig, bool follow)
{
    td[0].blocks = 2;
    SetPlayRange(0);
    SetNotes(0, 5, { 72 });
    SetNotes(0, 31, { 50 });
    SetNotes(0, 32, { 52 });
    PlayByStep(5);              // audition while stopped
    PlayByKey(3, 60, 1);        // a keyboard note held
    MoveWhileStopped(0, 31);
    rig.clearPorts();
    rig.start();
    if (!follow)
        isFollow[0] = 0;
    rig.run(49);
}
} // namespace

TEST(TickProcFollow, BlockChangeEndsAuditionAndKeyboardNotes)
{
    PlayRig rig(48);
    FollowSetup(rig, true);
    EXPECT_EQ(actvBlk[0], 1);
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { 0, NoteOn(0, 50, 100) },
                                               { 48, NoteOff(0, 50) },
                                               { 48, NoteOn(0, 52, 100) },
                                               { 48, NoteOff(0, 72) },
                                               { 48, NoteOff(0, 60) } }));
    EXPECT_EQ(noteByKeyboardPad[3], 255);
    EXPECT_EQ(isNotePlayedByKey[60], 0u);
}

TEST(TickProcFollow, WithoutFollowTheBlockStaysAndThePlayingBlockLights)
{
    PlayRig rig(48);
    FollowSetup(rig, false);
    EXPECT_EQ(actvBlk[0], 0);
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { 0, NoteOn(0, 50, 100) },
                                               { 48, NoteOff(0, 50) },
                                               { 48, NoteOn(0, 52, 100) } }));
    EXPECT_EQ(dispBuf[0][BLK2PAD[1]], D_RED);
    EXPECT_EQ(noteByKeyboardPad[3], 60);
}

TEST(TickProcDisplay, CursorPlayPadAndKeyboardLayerOfTheActiveTrack)
{
    PlayRig rig(48);
    static const int major[7] = { 0, 2, 4, 5, 7, 9, 11 };
    for (int k = 0; k < NUM_KEYS; ++k)
        key2note[0][k] = (u8) (48 + 12 * (k / 7) + major[k % 7]);   // 48 .. 95
    for (int p = 64; p < 72; ++p)
        dispBufByOpe[0][p] = D_AMBER;
    SetNotes(0, 0, { 30, 61, 64, 120 });
    sd[0][1].tieMute = 1;
    rig.start();
    rig.run(1);
    EXPECT_EQ(dispBufLS[2][0], D_RED);
    EXPECT_EQ(dispBuf[0][PAD_PLAY], D_RED);
    EXPECT_EQ(dispBlink[0][PAD_PLAY], D_OFF);
    EXPECT_EQ(dispBuf[0][64], D_AMBER);
    EXPECT_EQ(dispBufKey[2][KEY2PAD[9]], D_RED);    // 64 is key 9
    EXPECT_EQ(isSeqPlayLower, 1);
    EXPECT_EQ(isSeqPlayUpper, 1);
    EXPECT_EQ(isSeqPlayNonScale, 1);                // 61 lies between keys
    EXPECT_EQ((std::vector<u8>(seqNoteNo, seqNoteNo + 6)), (std::vector<u8> { 30, 61, 64, 120, 255, 255 }));
    EXPECT_EQ(dispBufStateSeqP, 0);
    rig.run(48);
    EXPECT_EQ(dispBufLS[2][0], D_OFF);
    EXPECT_EQ(dispBufLS[2][1], D_RED);
    EXPECT_EQ(dispBufKey[2][KEY2PAD[9]], D_OFF);
    EXPECT_EQ(isSeqPlayLower + isSeqPlayUpper + isSeqPlayNonScale, 0);
    EXPECT_EQ(seqNoteNo[0], 255);
    EXPECT_EQ(dispBufStateSeqP, 1);                 // a playable TIE
}

TEST(TickProcDisplay, SnapshotModeComposesTheStepPads)
{
    PlayRig rig(48);
    viewMode = VM_SNAPSHOT;
    dispBufLS[0][3] = D_GREEN;      // state layer
    dispBufLS[0][4] = D_GREEN;
    dispBufLS[1][4] = D_AMBER;      // selection wins over state
    rig.start();
    rig.run(1);
    EXPECT_EQ(dispBuf[VM_SNAPSHOT][STEP2PAD[0]], D_RED);     // the cursor wins while playing
    EXPECT_EQ(dispBuf[VM_SNAPSHOT][STEP2PAD[3]], D_GREEN);
    EXPECT_EQ(dispBuf[VM_SNAPSHOT][STEP2PAD[4]], D_AMBER);
    EXPECT_EQ(dispBuf[VM_SNAPSHOT][PAD_PLAY], D_RED);
}

TEST(TickProcDisplay, PlayingBlockBlinksOnTheApcMini)
{
    PlayRig rig(48);
    midiCtrlType = 3;
    td[0].blocks = 2;
    SetPlayRange(0);
    MoveWhileStopped(0, 40);
    rig.start();
    isFollow[0] = 0;
    rig.run(1);
    EXPECT_EQ(dispBlink[0][BLK2PAD[1]], D_RED);
    EXPECT_EQ(dispBuf[0][BLK2PAD[1]], D_OFF);
}

TEST(TickProcEvents, PlayPositionEventsPerTrackThenTheMask)
{
    PlayRig rig(48);
    td[1].noteVal = 3;      // 24 ticks
    MoveWhileStopped(2, 7);
    rig.start();
    rig.run(25);
    std::vector<std::pair<u32, int>> got;
    for (auto& e : rig.eventLog)
        got.push_back({ e.event, e.datum });
    EXPECT_EQ(got, (std::vector<std::pair<u32, int>> { { 16, 0 }, { 32, 0 }, { 64, 7 }, { 128, 0 }, { 4096, 15 },
                                                        { 32, 1 }, { 4096, 2 } }));
    EXPECT_EQ(rig.eventTicks.back(), 24);
}

TEST(TickProcEvents, UnregisteredEventsAreNotRaised)
{
    PlayRig rig(48);
    regEvents = E_STARTUP | E_PLAYPOS;
    rig.start();
    rig.run(2);
    ASSERT_EQ(rig.eventLog.size(), 1u);
    EXPECT_EQ(rig.eventLog[0].event, (u32) E_PLAYPOS);
    EXPECT_EQ(rig.eventLog[0].datum, 15);
}

TEST(TickProcTransport, StoppedTicksDoNothing)
{
    PlayRig rig(48);
    isSyncEn = 1;
    SetNotes(0, 0, { 60 });
    rig.run(100);
    EXPECT_TRUE(rig.syncLog.empty());
    EXPECT_TRUE(rig.instLog.empty());
    EXPECT_TRUE(rig.eventLog.empty());
    EXPECT_EQ(TickProc(), 0u);
    rig.start();
    EXPECT_EQ(TickProc(), 1u);
}

// ---------------------------------------------------------------------------
// Regression cases of mended faults
// ---------------------------------------------------------------------------

// A step shortened below the ticks it has already played, a step whose length
// becomes zero, or a step left beyond the track ends at once instead of
// holding the track (and its notes) for 65536 ticks.
struct CounterCase
{
    const char* name;
    int noteVal, startStep, blocks, editTick;
    void (*edit)();
    int nextStart, nextStep;
};

class TickProcCounter : public testing::TestWithParam<CounterCase>
{
};

TEST_P(TickProcCounter, PastTheStepLengthEndsTheStep)
{
    const CounterCase& c = GetParam();
    PlayRig rig(48);
    td[0].noteVal = (u8) c.noteVal;
    td[0].blocks = (u8) c.blocks;
    SetPlayRange(0);
    SetNotes(0, c.startStep, { 60 });
    MoveWhileStopped(0, c.startStep);
    rig.start();
    rig.run(c.editTick);
    {
        LOGIC_LOCK;
        c.edit();
    }
    rig.run(30);
    auto st = rig.starts(0);
    ASSERT_GE(st.size(), 2u);
    EXPECT_EQ(st[1], (StepStartEv { c.nextStart, c.nextStep }));
    // The note ended no later than that.
    auto in = rig.instEv();
    ASSERT_GE(in.size(), 2u);
    EXPECT_EQ(in[1].bytes, NoteOff(0, 60));
    EXPECT_LE(in[1].tick, c.nextStart);
}
INSTANTIATE_TEST_SUITE_P(
    Edits, TickProcCounter,
    testing::Values(CounterCase { "ShortenedBelowTheCount", 2, 0, 1, 20, [] { sd[0][0].lenDiv = 4; }, 21, 1 },
                    CounterCase { "LengthBecomesZero", 5, 0, 1, 3, [] { sd[0][0].lenDiv = 8; }, 4, 1 },
                    CounterCase { "BlocksRemovedUnderIt", 2, 40, 2, 10,
                                  [] {
                                      td[0].blocks = 1;
                                      SetPlayRange(0);
                                  },
                                  11, 0 }),
    [](const testing::TestParamInfo<CounterCase>& i) { return std::string(i.param.name); });

// The first start after launch: every track starts step 0 on the start tick,
// whatever its note value (the counters hold nothing to resume).
TEST(TickProcFaults, FirstStartAfterLaunchStartsEveryTrackAtStepZero)
{
    PlayRig rig(48);
    td[1].noteVal = 4;      // 12
    td[2].noteVal = 5;      // 6
    td[3].noteVal = 0;      // 192
    for (int t = 0; t < 4; ++t)
        SetNotes(t, 0, { 60 + t });
    rig.start();
    rig.run(49);
    EXPECT_EQ(rig.starts(0), Cycle(0, 48, { 0, 1 }, 2));
    EXPECT_EQ(rig.starts(1), Cycle(0, 12, { 0, 1, 2, 3, 4 }, 5));
    EXPECT_EQ(rig.starts(2).front(), (StepStartEv { 0, 0 }));
    EXPECT_EQ(rig.starts(2).back(), (StepStartEv { 48, 8 }));
    EXPECT_EQ(rig.starts(3), Cycle(0, 192, { 0 }, 1));
    EXPECT_EQ(rig.instEv(0, 1).size(), 4u);
}

// Resume alignment in a loop that wraps over the end of the track steps back
// round the loop (0 -> 31 -> 30), not to the loop's end.
TEST(TickProcFaults, ResumeInAWrappingLoopStepsBackRoundTheLoop)
{
    PlayRig rig(48);
    td[1].noteVal = 4;      // 12 ticks
    SetRange(1, 30, 2);
    MoveWhileStopped(1, 30);
    rig.start();
    rig.run(27);            // track 1: 30 @0, 31 @12, 0 @24 (3 ticks played)
    rig.stop();
    rig.clearLogs();
    rig.start();
    const int t0 = rig.tick;
    rig.run(61);
    EXPECT_EQ(rig.starts(0), Cycle(t0, 48, { 0, 1 }, 2));
    EXPECT_EQ(rig.starts(1), Cycle(t0, 12, { 30, 31, 0, 1, 2 }, 6));
}

// A SKIP step where the search begins is not a sign that every step is SKIP.
TEST(TickProcFaults, SkipAtStepZeroOnTheFirstStartIsPassedOver)
{
    PlayRig rig(48);
    sd[0][0].skip = 1;
    SetNotes(0, 1, { 61 });
    rig.start();
    rig.run(1);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { 0, 1 } }));
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { 0, NoteOn(0, 61, 100) } }));
    EXPECT_EQ(isAllSkip[0], 0u);
}

TEST(TickProcFaults, ResumeOnACurrentStepMadeSkipPassesOver)
{
    PlayRig rig(48);
    SetNotes(0, 2, { 62 });
    rig.start();
    rig.run(60);
    rig.stop();
    sd[0][1].skip = 1;
    rig.clearLogs();
    rig.start();
    const int t0 = rig.tick;
    rig.run(1);
    EXPECT_EQ(rig.starts(0), (std::vector<StepStartEv> { { t0, 2 } }));
    EXPECT_EQ(rig.instEv(), (std::vector<Ev> { { t0, NoteOn(0, 62, 100) } }));
    EXPECT_EQ(isAllSkip[0], 0u);
}

TEST(TickProcFaults, StepMadeSkipWhileARewindWaitsIsPassedOver)
{
    PlayRig rig(48);
    td[1].noteVal = 4;
    SetNotes(1, 5, { 65 });
    rig.start();
    rig.run(55);            // track 1 in step 4
    reqRewind = 0;
    sd[1][4].skip = 1;
    rig.run(10);
    EXPECT_EQ(rig.starts(1).back(), (StepStartEv { 60, 5 }));
    EXPECT_EQ(rig.instEv().back(), (Ev { 60, NoteOn(1, 65, 100) }));
    EXPECT_EQ(isAllSkip[1], 0u);
}

TEST(TickProcFaults, TrackWithEveryStepSkipPlaysNothingAndBlinksPlay)
{
    PlayRig rig(48);
    for (int s = 0; s < 32; ++s)
    {
        SetNotes(0, s, { 60 });
        sd[0][s].skip = 1;
    }
    SetNotes(1, 0, { 70 });
    rig.start();
    rig.run(100);
    EXPECT_EQ(isAllSkip[0], 1u);
    EXPECT_EQ(dispBuf[0][PAD_PLAY], D_OFF);
    EXPECT_EQ(dispBlink[0][PAD_PLAY], D_RED);
    for (auto& e : rig.instEv())
        EXPECT_EQ(e.bytes[0], 0x91) << "only track 1 sounds";
    EXPECT_EQ(dispBufLS[2][0], D_OFF);
    // One playable step again: it is found and played.
    sd[0][9].skip = 0;
    rig.clearLogs();
    rig.run(48);
    EXPECT_EQ(isAllSkip[0], 0u);
    ASSERT_FALSE(rig.starts(0).empty());
    EXPECT_EQ(rig.starts(0).back().step, 9);
    EXPECT_EQ(dispBuf[0][PAD_PLAY], D_RED);
}

// After the sequence is cleared, tracks with other note values than the
// active track start in phase with it (the tick counters are not resumed).
TEST(TickProcFaults, ClearedSequenceStartsEveryTrackInPhase)
{
    PlayRig rig(48);
    td[1].noteVal = 4;
    rig.start();
    rig.run(30);
    rig.stop();
    InitSequence(0);        // "Clear Sequence Data"
    td[1].noteVal = 4;
    td[2].noteVal = 5;
    rig.clearLogs();
    rig.start();
    const int t0 = rig.tick;
    rig.run(25);
    EXPECT_EQ(rig.starts(0), Cycle(t0, 48, { 0 }, 1));
    EXPECT_EQ(rig.starts(1), Cycle(t0, 12, { 0, 1, 2 }, 3));
    EXPECT_EQ(rig.starts(2), Cycle(t0, 6, { 0, 1, 2, 3, 4 }, 5));
}
