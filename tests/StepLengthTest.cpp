// The step-length rule and the step states.
#include "TestSupport.h"

namespace
{
// Builds a step from EmptyStep(0) with the given length multiplier and divisor and the swing
// response and side; the defaults leave swing unanswered, and side 1 lengthens the step while side
// 0 shortens it.
stepData_t LengthStep(u8 mul, u8 div, u8 resp = 0, u8 side = 1)
{
    stepData_t s = EmptyStep(0);
    s.lenMul = mul;
    s.lenDiv = div;
    s.swingResp = resp;
    s.swingSide = side;
    return s;
}

// Builds a one-block track with the given note value, triplet flag and swing, and both loop bounds
// set to 255.
trackData_t Track(u8 noteVal, u8 triplet = 0, i16 swing = 0)
{
    trackData_t t {};
    t.noteVal = noteVal;
    t.triplet = triplet;
    t.swing = swing;
    t.blocks = 1;
    t.loopBegin = t.loopEnd = 255;
    return t;
}
} // namespace

TEST(StepLength, LengthTable)
{
    // One row of the length rule. Q is passed as both resolutions. L0 is the base length, L is the
    // length after swing, and Lc is the length that is counted.
    struct Case
    {
        const char* what;
        int Q;
        u8 noteVal, triplet, mul, div, resp, side;
        i16 swing;
        int L0, L, Lc;
        bool noLength;
    };
    // Worked rows: L0 is Q*4 >> noteVal, then times 2/3 for a triplet, then times mul/div with a
    // divisor of 0 read as 1. For example, Q 48 with a 1/32 triplet gives 6*2/3 = 4. Swing then
    // adds ±L0*swing/Q, truncated toward zero: 12*-5/48 = -1, so 11. The far case is 768 -
    // 768*32768/24 = -1047808, which is held in the int fields.
    const Case cases[] = {
        { "1/4 straight", 48, 2, 0, 1, 1, 0, 1, 0, 48, 48, 48, false },
        { "1/4 triplet", 48, 2, 1, 1, 1, 0, 1, 0, 32, 32, 32, false },
        { "1/1 x3", 48, 0, 0, 3, 1, 0, 1, 0, 576, 576, 576, false },
        { "1/1 x8 at 960 (no 16-bit wrap)", 960, 0, 0, 8, 1, 0, 1, 0, 30720, 30720, 30720, false },
        { "1/1 x3 at 960", 960, 0, 0, 3, 1, 0, 1, 0, 11520, 11520, 11520, false },
        { "1/2", 96, 1, 0, 1, 1, 0, 1, 0, 192, 192, 192, false },
        { "1/8", 96, 3, 0, 1, 1, 0, 1, 0, 48, 48, 48, false },
        { "1/16", 96, 4, 0, 1, 1, 0, 1, 0, 24, 24, 24, false },
        { "1/32", 96, 5, 0, 1, 1, 0, 1, 0, 12, 12, 12, false },
        { "1/16 triplet", 96, 4, 1, 1, 1, 0, 1, 0, 16, 16, 16, false },
        { "1/32 triplet truncates", 48, 5, 1, 1, 1, 0, 1, 0, 4, 4, 4, false },
        { "x2 / 3", 48, 2, 0, 2, 3, 0, 1, 0, 32, 32, 32, false },
        { "x3 / 4", 48, 2, 0, 3, 4, 0, 1, 0, 36, 36, 36, false },
        { "x1 / 7 truncates", 48, 2, 0, 1, 7, 0, 1, 0, 6, 6, 6, false },
        { "divisor 0 counts as 1", 48, 2, 0, 1, 0, 0, 1, 0, 48, 48, 48, false },
        { "divisor 0 like 1, x5", 48, 3, 0, 5, 0, 0, 1, 0, 120, 120, 120, false },
        { "1/32 / 8 at 24: no length", 24, 5, 0, 1, 8, 0, 1, 0, 0, 0, 0, true },
        { "multiplier 0: no length", 48, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0, true },
        { "swing response 0 ignores swing", 48, 2, 0, 1, 1, 0, 1, 24, 48, 48, 48, false },
        { "swing response 0 ignores swing (short side)", 48, 2, 0, 1, 1, 0, 0, -48, 48, 48, 48, false },
        { "lengthened +12", 48, 2, 0, 1, 1, 1, 1, 12, 48, 60, 60, false },
        { "shortened +12", 48, 2, 0, 1, 1, 1, 0, 12, 48, 36, 36, false },
        { "lengthened -12", 48, 2, 0, 1, 1, 1, 1, -12, 48, 36, 36, false },
        { "shortened -12", 48, 2, 0, 1, 1, 1, 0, -12, 48, 60, 60, false },
        { "lengthened w = Q doubles", 48, 2, 0, 1, 1, 1, 1, 48, 48, 96, 96, false },
        { "shortened w = Q: no length", 48, 2, 0, 1, 1, 1, 0, 48, 48, 0, 0, true },
        { "lengthened w = -Q: no length", 48, 2, 0, 1, 1, 1, 1, -48, 48, 0, 0, true },
        { "shortened w = -Q doubles", 48, 2, 0, 1, 1, 1, 0, -48, 48, 96, 96, false },
        { "swing a fraction of the step (1/8)", 96, 3, 0, 1, 1, 1, 1, 48, 48, 72, 72, false },
        { "swing truncates toward zero", 48, 4, 0, 1, 1, 1, 1, -5, 12, 11, 11, false },
        { "swing non-zero bytes count as set", 48, 2, 0, 1, 1, 7, 9, 12, 48, 60, 60, false },
        // Beyond the editors' range (an older file, a changed Time Base): a
        // step whose length comes out as nothing or less is skipped on either side.
        { "shortened beyond +Q: skipped", 48, 2, 0, 1, 1, 1, 0, 60, 48, -12, 0, true },
        { "lengthened beyond -Q: skipped, never negative", 48, 2, 0, 1, 1, 1, 1, -60, 48, -12, 0, true },
        { "lengthened far beyond -Q", 24, 0, 0, 8, 1, 1, 1, -32768, 768, -1047808, 0, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both resolution arguments get Q, so the base length and the swing share one Time Base
        // here.
        const StepLen r = CalcStepLength(LengthStep(c.mul, c.div, c.resp, c.side), Track(c.noteVal, c.triplet, c.swing), c.Q, c.Q);
        EXPECT_EQ(r.L0, c.L0);
        EXPECT_EQ(r.L, c.L);
        EXPECT_EQ(r.Lc, c.Lc);
        EXPECT_EQ(r.noLength, c.noLength);
        // Even a negative or zero L must leave a counted length whose full gate is not below 0.
        EXPECT_GE(GatePoint(3, r.Lc), 0);
    }
}

// The base is 480 at its own resolution. The swing of 12 is taken against the playback Time Base
// of 48, so it is a quarter of the step: 480 + 480*12/48 = 600.
TEST(StepLength, ExportBaseWithPlaybackSwing)
{
    // The export takes its base length at its own resolution and the swing
    // as a fraction of the playback Time Base.
    const StepLen r = CalcStepLength(LengthStep(1, 1, 1, 1), Track(2, 0, 12), 480, 48);
    EXPECT_EQ(r.L0, 480);
    EXPECT_EQ(r.L, 600);
    // A divisor base of 0 adds no swing instead of dividing by zero.
    EXPECT_EQ(CalcStepLength(LengthStep(1, 1, 1, 1), Track(2, 0, 12), 48, 0).L, 48);
}

// The gate point is (level+1)/4 of the counted length, truncated. Length 6 at level 0 gives 1 and
// at level 2 gives 4. Levels above 3 act as 3, and a length of 0 or less gives 0.
TEST(StepLength, GatePointIsTheGateShareOfTheCountedLength)
{
    EXPECT_EQ(GatePoint(0, 48), 12);
    EXPECT_EQ(GatePoint(1, 48), 24);
    EXPECT_EQ(GatePoint(2, 48), 36);
    EXPECT_EQ(GatePoint(3, 48), 48);
    EXPECT_EQ(GatePoint(0, 6), 1);
    EXPECT_EQ(GatePoint(2, 6), 4);
    EXPECT_EQ(GatePoint(3, 0), 0);
    EXPECT_EQ(GatePoint(9, 48), 48);   // a stray level acts as the full gate
    EXPECT_EQ(GatePoint(3, -12), 0);
}

// StepLength reads the global timebase and the track's data. Note value 3 at 96 gives 48, and
// times 2 gives L0 = 96. Swing 24 on the shortened side takes away 96*24/96, leaving 72.
TEST(StepLength, TrackStepsUseThePlaybackTimeBase)
{
    InitSequence(0);
    timebase = 96;
    td[1].noteVal = 3;
    sd[1][5] = LengthStep(2, 1, 1, 0);
    td[1].swing = 24;
    const StepLen r = StepLength(1, 5);
    EXPECT_EQ(r.L0, 96);
    EXPECT_EQ(r.L, 72);
    EXPECT_EQ(StepLc(1, 5), 72);
    // Beyond the track, or no such track: no length.
    EXPECT_TRUE(StepLength(1, 32).noLength);
    EXPECT_EQ(StepLc(1, 32), 0);
    EXPECT_TRUE(StepLength(4, 0).noLength);
    EXPECT_EQ(TrackSteps(4), 0);
    // The number of steps is 32 per block. 3 blocks give 96 steps, a count of 9 is held to 128,
    // and a count of 0 still yields 32.
    td[1].blocks = 3;
    EXPECT_EQ(TrackSteps(1), 96);
    EXPECT_FALSE(StepLength(1, 95).noLength);
    td[1].blocks = 9;      // a stray count never reaches past 128 steps
    EXPECT_EQ(TrackSteps(1), 128);
    td[1].blocks = 0;
    EXPECT_EQ(TrackSteps(1), 32);
}

// The state comes from the step and the track's swing at timebase 48. A tieMute of 1 is TIE and 2
// or more is MUTE, whether or not the step holds notes. Any non-zero skip, or a length that comes
// out as nothing, gives SKIP ahead of tie or mute.
TEST(StepState, StateTable)
{
    InitSequence(0);
    timebase = 48;
    struct Case
    {
        const char* what;
        bool notes;
        u8 tie, skip, mul, div;
        i16 swing;
        u8 side;
        u8 expect;
    };
    const Case cases[] = {
        { "notes", true, 0, 0, 1, 1, 0, 1, ST_ON },
        { "no notes", false, 0, 0, 1, 1, 0, 1, ST_OFF },
        { "no notes, tie", false, 1, 0, 1, 1, 0, 1, ST_TIE },
        { "notes, tie", true, 1, 0, 1, 1, 0, 1, ST_TIE },
        { "notes, tie 2", true, 2, 0, 1, 1, 0, 1, ST_MUTE },
        { "notes, tie 7", true, 7, 0, 1, 1, 0, 1, ST_MUTE },
        { "no notes, mute", false, 2, 0, 1, 1, 0, 1, ST_MUTE },
        { "notes, tie, skip", true, 1, 1, 1, 1, 0, 1, ST_SKIP },
        { "skip byte 200", false, 0, 200, 1, 1, 0, 1, ST_SKIP },
        { "shortened by a full swing", true, 0, 0, 1, 1, 48, 0, ST_SKIP },
        { "lengthened by a full negative swing", true, 0, 0, 1, 1, -48, 1, ST_SKIP },
        { "lengthened beyond a full negative swing", true, 0, 0, 1, 1, -60, 1, ST_SKIP },
        { "lengthened by a full swing", true, 0, 0, 1, 1, 48, 1, ST_ON },
        { "divisor 0", true, 0, 0, 1, 0, 0, 1, ST_ON },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // One step, sd[2][7], is reset for each row, so no row sees what the one before left.
        stepData_t& st = sd[2][7];
        st = EmptyStep(7);
        if (c.notes)
        {
            st.notes[0] = 60;
            st.notes[1] = 64;
        }
        st.tieMute = c.tie;
        st.skip = c.skip;
        st.lenMul = c.mul;
        st.lenDiv = c.div;
        st.swingSide = c.side;
        td[2].swing = c.swing;
        EXPECT_EQ(GetStepState(2, 7), c.expect);
    }

    // A step too short for the tick resolution is SKIP whatever it holds.
    timebase = 24;
    // At 24 a 1/32 step is 3 ticks, and dividing by 8 truncates that to 0, so the step has no
    // length.
    td[2].noteVal = 5;
    td[2].swing = 0;
    sd[2][7] = LengthStep(1, 8);
    sd[2][7].notes[0] = 60;
    sd[2][7].tieMute = 1;
    EXPECT_EQ(GetStepState(2, 7), ST_SKIP);
}

// Steps past the track's block count, or on a track that does not exist, read OFF even when they
// hold notes and skip. A second block brings step 32 into the track, where its skip shows.
TEST(StepState, StepsBeyondTheTrackAreOff)
{
    InitSequence(0);
    sd[0][32].notes[0] = 60;
    sd[0][32].skip = 1;
    EXPECT_EQ(GetStepState(0, 32), ST_OFF);
    EXPECT_EQ(GetStepState(0, 127), ST_OFF);
    EXPECT_EQ(GetStepState(0, 255), ST_OFF);
    EXPECT_EQ(GetStepState(4, 0), ST_OFF);
    EXPECT_EQ(GetStepState(255, 0), ST_OFF);
    td[0].blocks = 2;
    EXPECT_EQ(GetStepState(0, 32), ST_SKIP);
}

TEST(StepNotes, CountAndSort)
{
    stepData_t st = EmptyStep(3);
    EXPECT_EQ(CountNotes(st), 0);
    // Every note byte other than 255 counts, 0 and 127 included, which makes 4 here. Sorting puts
    // them in ascending order and moves the 255 entries to the end.
    const u8 notes[6] = { 72, 255, 0, 127, 255, 60 };
    std::copy(notes, notes + 6, st.notes);
    EXPECT_EQ(CountNotes(st), 4);
    SortNotes(st);
    EXPECT_EQ(Hex(Bytes(st.notes, st.notes + 6)), Hex(B({ 0, 60, 72, 127, 255, 255 })));
}
