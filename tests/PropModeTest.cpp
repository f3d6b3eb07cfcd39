// Property mode from the pads: tap tempo, the value table, the channel
// messages, the number of blocks, the step items, "Clear" and "Resume", and
// the pictures of the mode.
#include "KeyboardTestSupport.h"
#include "logic/Glyphs.h"
#include <vector>

namespace
{
// Pad numbers the tests press: GEN, TRK and STP open the three menus passed to choose, UP and DOWN
// step the chosen value, and EXEC acts on the chosen item.
constexpr u8 GEN = 47, TRK = 55, STP = 63, UP = 40, DOWN = 48, EXEC = 56;

// Each test starts from a started rig already in property mode, with no item chosen and the port
// records emptied, so expectations on rig.inst() see only what the test itself caused.
class PropModeTest : public ::testing::Test
{
protected:
    StartedRig rig;

    void SetUp() override
    {
        // The chosen items outlive a restart of the logic: every test starts
        // with none, as the program does.
        songProp = trkProp = stepProp = 255;
        // Entering the mode must come after the chosen items are reset, so the mode opens with
        // nothing selected.
        rig.tap(PAD_MODE);
        ASSERT_EQ(viewMode, VM_PROPERTY);
        // Drops whatever entering the mode sent, so later checks of the ports count only the
        // test's own messages.
        rig.clearPorts();
    }
    void tap(u8 pad) { rig.tap(pad); }
    // press and release let a test hold a pad, such as Shift or a step, while it taps others.
    void press(u8 pad) { rig.press(pad); }
    void release(u8 pad) { rig.release(pad); }
    // Open a menu and select an item (with its name drawn and released).
    void choose(u8 menu, u8 item)
    {
        tap(menu);
        tap(item);
        // An ASSERT inside a void helper returns only from choose, so the calling test goes on
        // after a failed selection; only the failure is recorded.
        ASSERT_EQ(PropItemSelected(), true);
    }
    // The rig's clock is set before EXEC is tapped, so the tap-tempo code sees exactly the press
    // times the case lists; as u32 milliseconds they can sit just before the 32-bit wrap.
    void tapAt(u32 ms)
    {
        rig.nowMs = ms;
        tap(EXEC);
    }
};
} // namespace

// ---------------------------------------------------------------------------
// Tap tempo

TEST_F(PropModeTest, TapTempoTable)
{
    struct Case
    {
        const char* what;
        std::vector<u32> taps;  // press times in ms
        int bpmAfter;
    };
    // Worked numbers: 500 ms between taps gives 60000/500 = 120; 1200 ms gives 50, the lowest
    // recorded; 1225 ms gives about 49 and restarts the count. In the mixed case the intervals
    // 500, 400, 600, 600 give 120, 150, 100, 100; with 150 left out, (120+100+100)/3 ≈ 106.7
    // matches the expected 107. In the cap case 100 ms would give 600, held at bpmMax 250. In the
    // pause case the gap is 65636 ms, over 65535.
    const Case cases[] = {
        { "500 ms: the first tap restarts, the next record 120", { 100000, 100500, 101000 }, 120 },
        { "one recorded tap changes nothing", { 100000, 100500 }, 100 },
        { "mixed intervals: the largest tempo is left out", { 100000, 100500, 100900, 101500, 102100 }, 107 },
        { "the cap", { 100000, 100100, 100200 }, 250 },
        { "1200 ms gives 50: recorded", { 100000, 101200, 102400 }, 50 },
        { "1225 ms gives 49: restarts", { 100000, 100500, 101000, 102225, 102825, 103425 }, 100 },
        { "two taps in one millisecond restart", { 100000, 100500, 101000, 101000, 101600, 102200 }, 100 },
        { "a pause over 65.5 s restarts", { 100000, 100500, 101000, 166636, 167236, 167836 }, 100 },
    };
    // Every case sets its own bpm and cap and chooses item 46 again, so the cases do not depend on
    // one another.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        bpm = 100;
        bpmMax = 250;
        choose(GEN, 46);
        // a long pause first: every case starts a new count
        tapAt(1000);
        for (u32 t : c.taps)
            tapAt(t);
        EXPECT_EQ(bpm, c.bpmAfter);
        tap(46);                // deselect
        rig.nowMs = 1000;
    }
    bpmMax = 399;   // the program-start value the other tests assume
}

TEST_F(PropModeTest, TapAfterAWrappedCounterMeasuresTheRealInterval)
{
    bpm = 100;
    choose(GEN, 46);
    // The third press wraps the u32 sum to a small value; unsigned subtraction still gives 500 ms
    // between presses, so the tempo is 120 and not a huge negative gap.
    tapAt(0xFFFFFE00u);
    tapAt(0xFFFFFE00u + 500);
    tapAt(0xFFFFFE00u + 1000);  // past the wrap of the 32-bit counter
    EXPECT_EQ(bpm, 120);
}

// ---------------------------------------------------------------------------
// Values

TEST_F(PropModeTest, ChangeTableAtTheRangeEnds)
{
    // Maps a menu and item to the variable that item edits: with a non-null set it writes first,
    // then returns the current value. menu*100+item stays unique for item numbers below 100;
    // unknown pairs give -1.
    auto setAndRead = [](u8 menu, u8 item, int* set) -> int {
        switch (menu * 100 + item)
        {
            case GEN * 100 + 45: if (set) syncOffset = (i16) *set; return syncOffset;
            case GEN * 100 + 46: if (set) bpm = (u16) *set; return bpm;
            case GEN * 100 + 62: if (set) rootTone = (u8) *set; return rootTone;
            case TRK * 100 + 44: if (set) td[0].swing = (i16) *set; return td[0].swing;
            case TRK * 100 + 45: if (set) midiCh[0] = (u8) *set; return midiCh[0];
            case TRK * 100 + 46: if (set) td[0].noteVal = (u8) *set; return td[0].noteVal;
            case TRK * 100 + 53: if (set) chVol[midiCh[0]] = (u8) *set; return chVol[midiCh[0]];
            case TRK * 100 + 54: if (set) td[0].blocks = (u8) *set; return td[0].blocks;
            case TRK * 100 + 61: if (set) chPrg[midiCh[0]] = (u8) *set; return chPrg[midiCh[0]];
            default: return -1;
        }
    };
    // One value change: the start value, whether Shift is held, the pad pressed once and the value
    // expected after it.
    struct Row
    {
        u8 menu, item;
        int start;
        bool shift;
        u8 pad;
        int expected;
    };
    // Examples: bpm 120 with Shift and UP gives 130, so Shift steps by ten; from 395 the same
    // press stops at 399. The root tone wraps, 0 down to 11 and 11 up to 0. Swing stops at 48 and
    // -48. Blocks go no lower than 1 and no higher than 4.
    const Row rows[] = {
        { GEN, 45, 395, true, UP, 399 },  { GEN, 45, 399, false, UP, 399 }, { GEN, 45, -199, false, DOWN, -199 },
        { GEN, 46, 120, true, UP, 130 },  { GEN, 46, 395, true, UP, 399 },  { GEN, 46, 1, false, DOWN, 1 },
        { GEN, 62, 0, false, DOWN, 11 },  { GEN, 62, 11, true, UP, 0 },
        { TRK, 44, 40, true, UP, 48 },    { TRK, 44, -48, false, DOWN, -48 },
        { TRK, 45, 15, false, UP, 15 },   { TRK, 45, 0, true, UP, 10 },
        { TRK, 46, 5, false, UP, 5 },     { TRK, 46, 3, true, DOWN, 0 },
        { TRK, 53, 120, true, UP, 127 },  { TRK, 53, 0, false, DOWN, 0 },
        { TRK, 54, 4, true, UP, 4 },      { TRK, 54, 2, true, DOWN, 1 },
        { TRK, 61, 5, true, DOWN, 0 },    { TRK, 61, 127, false, UP, 127 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << (int) r.menu << "/" << (int) r.item << " from " << r.start);
        // A copy, since r is const and setAndRead takes a writable pointer.
        int start = r.start;
        setAndRead(r.menu, r.item, &start);
        choose(r.menu, r.item);
        if (r.shift)
            press(PAD_SHIFT);
        press(r.pad);
        EXPECT_EQ(setAndRead(r.menu, r.item, nullptr), r.expected);
        const bool changed = r.expected != r.start;
        // While held, the value pad shows amber if the press changed the value and green if the
        // value stayed at a range end.
        EXPECT_EQ(dispData[r.pad], changed ? D_AMBER : D_GREEN);
        release(r.pad);
        EXPECT_EQ(dispData[r.pad], D_GREEN);
        if (r.shift)
            release(PAD_SHIFT);
        tap(r.item);            // deselect
    }
}

TEST_F(PropModeTest, ValuesAreDrawnAsNumbersPercentAndNoteValues)
{
    choose(GEN, 46);
    bpm = 123;
    tap(UP);
    EXPECT_EQ(dispData[1], D_GREEN);        // hundreds 1 (narrow glyph, right column)
    EXPECT_EQ(dispData[0], D_OFF);
    EXPECT_EQ(dispData[2], D_AMBER);        // tens 2
    EXPECT_EQ(dispData[7], D_GREEN);        // units 4: top right lit
    tap(46);

    // At time base 96 one tick of swing is about one percent, which the picture rounds to 0.
    timebase = 96;
    td[0].swing = 0;
    choose(TRK, 44);
    tap(DOWN);                              // -1 tick: about -1 %, shown 0
    EXPECT_EQ(td[0].swing, -1);
    for (int p : { 0, 1, 8, 9 })
        EXPECT_EQ(dispData[p], D_OFF) << p;  // no minus sign
    tap(44);

    td[0].noteVal = 2;
    td[0].triplet = 0;
    choose(TRK, 46);
    tap(EXEC);                              // triplet: the small t
    EXPECT_EQ(td[0].triplet, 1);
    for (int p : { 8, 16, 17, 24, 32, 33 })
        EXPECT_EQ(dispData[p], D_RED) << p;
}

TEST_F(PropModeTest, VolumeAndProgramGoOutOncePerChangeAndChannelWaitsForStop)
{
    choose(TRK, 53);
    tap(UP);                                // 100 -> 101
    EXPECT_EQ(rig.inst(), ByteList { B({ 0xB0, 7, 101 }) }) << Hex(rig.inst());
    rig.clearPorts();
    chVolPre[0] = 102;                      // as if another track sent 102 on the channel
    tap(UP);                                // 102: the cache holds it, nothing goes out
    tap(UP);
    // Only 103 is recorded: the step to 102 matched chVolPre, so no message went out for it.
    EXPECT_EQ(rig.inst(), ByteList { B({ 0xB0, 7, 103 }) }) << Hex(rig.inst());
    tap(53);
    rig.clearPorts();

    choose(TRK, 61);
    tap(UP);
    // One program change for the track's channel, two bytes, as a single message.
    EXPECT_EQ(rig.inst(), ByteList { B({ 0xC0, 1 }) }) << Hex(rig.inst());
    tap(61);

    choose(TRK, 45);
    // With playback running the channel change is refused: the channel stays 0 and the UP pad
    // shows green, the no-change colour.
    tap(PAD_PLAY);
    tap(UP);
    EXPECT_EQ(midiCh[0], 0);
    EXPECT_EQ(dispData[UP], D_GREEN);
    tap(PAD_PLAY);
    tap(UP);
    EXPECT_EQ(midiCh[0], 1);
}

TEST_F(PropModeTest, FewerBlocksWithTheLastBlockOnDisplay)
{
    // The same block cut is checked once stopped and once playing, where the play range is live.
    for (bool playing : { false, true })
    {
        SCOPED_TRACE(playing);
        td[0].blocks = 4;
        td[0].loopBegin = 10;
        td[0].loopEnd = 20;
        td[0].loopOn = 1;
        SetPlayRange(0);
        sd[0][0].notes[0] = 60;
        if (playing)
        {
            tap(PAD_PLAY);
            rig.ticks(1);
        }
        // The view is on block 3, the one that is about to be removed.
        actvBlk[0] = 3;
        isFollow[0] = 0;
        choose(TRK, 54);
        // Going from 4 to 3 blocks moves the view back to block 0, turns the loop off and clears
        // its start, and the play range ends at step 95, the last of 3 × 32 steps.
        tap(DOWN);
        EXPECT_EQ(td[0].blocks, 3);
        EXPECT_EQ(actvBlk[0], 0);
        EXPECT_EQ(td[0].loopOn, 0);
        EXPECT_EQ(td[0].loopBegin, 255);
        EXPECT_EQ(endStep[0], 95);
        if (playing)
        {
            // After a long run the play position never reaches step 96, the removed block.
            rig.ticks(48 * 200);
            EXPECT_LT(nowStep[0], 96);
            tap(PAD_PLAY);
        }
        tap(54);
    }
}

// ---------------------------------------------------------------------------
// Step menu

TEST_F(PropModeTest, StepItems)
{
    auto& s0 = sd[0][0];
    auto& s1 = sd[0][1];
    s0.notes[0] = 60;
    s1.notes[0] = 62;
    s1.notes[1] = 65;

    // swing response picture and toggles
    choose(STP, 44);
    // These are set after the item is chosen, so the picture only shows them after a redraw.
    s0.swingResp = 1;
    s0.swingSide = 1;
    s1.swingResp = 1;
    s1.swingSide = 0;
    sd[0][2].swingResp = 0;
    tap(3);                     // a release redraws
    tap(3);
    // Step 0 (response and side) shows amber, step 1 (response only) green, and step 2 (no
    // response) off.
    EXPECT_EQ(dispData[0], D_AMBER);
    EXPECT_EQ(dispData[1], D_GREEN);
    EXPECT_EQ(dispData[2], D_OFF);
    // Shift with a step pad flips only its side and keeps its response.
    press(PAD_SHIFT);
    tap(0);                     // side only
    release(PAD_SHIFT);
    EXPECT_EQ(s0.swingSide, 0);
    EXPECT_EQ(s0.swingResp, 1);
    tap(44);

    // note number: wrapping selection, refused on a chord
    choose(STP, 45);
    sd[0][31].notes[0] = 50;
    press(31);                  // the first press selects step 31
    press(0);                   // the selection wraps: 31, 0
    release(0);
    tap(UP);
    EXPECT_EQ(sd[0][31].notes[0], 51);
    EXPECT_EQ(NoteSlots(s0), (std::vector<int> { 51, -1, -1, -1, -1, -1 }));
    EXPECT_EQ(sd[0][5].notes[0], 255);  // outside the selection
    release(31);                // releasing the first selected step ends it
    EXPECT_EQ(stepSelBegin, 255);
    // Step 1 holds two notes; UP changes neither of them.
    press(1);                   // a chord
    tap(UP);
    EXPECT_EQ(s1.notes[0], 62);
    EXPECT_EQ(s1.notes[1], 65);
    release(1);
    tap(45);

    // SKIP only on a step with a length; MUTE/TIE with stateBuf
    choose(STP, 46);
    // With a length of 1/1 step 0 may be skipped; stateBuf shows ST_SKIP only while the pad is
    // held and 255 after the release.
    s0.lenMul = 1;
    s0.lenDiv = 1;
    press(0);
    EXPECT_EQ(s0.skip, 1);
    EXPECT_EQ(stateBuf, ST_SKIP);
    release(0);
    EXPECT_EQ(stateBuf, 255);
    tap(0);
    td[0].noteVal = 5;
    td[0].triplet = 1;
    timebase = 24;              // a 1/32 triplet step of 2 ticks, then a divisor of 8
    s1.lenDiv = 8;
    ASSERT_TRUE(StepLength(0, 1).noLength);
    const u8 skipBefore = s1.skip;
    // Step 1 has no length at this time base and divisor, so the tap leaves its skip as it was.
    tap(1);
    EXPECT_EQ(s1.skip, skipBefore);
    tap(46);
    s1.lenDiv = 1;
    // In this item a press puts the step's state into stateBuf, and a long press sets the tie and
    // shows ST_TIE.
    choose(STP, 54);
    press(0);
    EXPECT_EQ(stateBuf, GetStepState(0, 0));
    EXPECT_NE(stateBuf, ST_ON);
    release(0);
    EXPECT_EQ(stateBuf, 255);
    rig.longPress(1);
    EXPECT_EQ(sd[0][1].tieMute, 1);
    EXPECT_EQ(stateBuf, ST_TIE);
    tap(54);
}

TEST_F(PropModeTest, VelocityAndGateBars)
{
    for (int s = 8; s < 16; ++s)
        sd[0][s].notes[0] = (u8) (60 + s);
    sd[0][12].notes[0] = 255;   // OFF: its column stays dark
    choose(STP, 53);
    // The second press of step 9 keeps it held for the bar edits that follow and puts row 1 in
    // view.
    press(9);                   // selects step 9, row 1
    release(9);
    press(9);
    EXPECT_EQ(actvRowNo, 1);
    rig.clearPorts();
    // Pad 50 sets step 10 to velocity 63 and sounds its note 70 at that velocity, so the change
    // can be heard.
    press(50);                  // column 2, level 1
    EXPECT_EQ(sd[0][10].velocity, 63);
    EXPECT_EQ(rig.inst(), ByteList { B({ 0x90, 70, 63 }) }) << Hex(rig.inst());
    release(50);
    press(34);
    EXPECT_EQ(sd[0][10].velocity, 127);
    release(34);
    // The bars for step 10 at 127 and step 8 before its change, read off pad colours in rows below
    // the steps.
    EXPECT_EQ(dispData[34], D_GREEN);
    EXPECT_EQ(dispData[58], D_AMBER);
    EXPECT_EQ(dispData[60], D_OFF);
    tap(60 - 4);                // pad 56: column 0 level 0 -> 31
    EXPECT_EQ(sd[0][8].velocity, 31);
    release(9);
    tap(53);

    choose(STP, 60);
    press(10);
    // The gate bar uses the same columns; level 2 moves the lit pad from 34 to 42.
    tap(42);                    // column 2, level 2
    EXPECT_EQ(sd[0][10].gate, 2);
    EXPECT_EQ(dispData[34], D_OFF);
    EXPECT_EQ(dispData[42], D_GREEN);
    release(10);
}

// ---------------------------------------------------------------------------
// Clear and Resume

TEST_F(PropModeTest, ClearAndResumeActOnTheRelease)
{
    // A fresh settings folder, so the test reads only the file it writes.
    const juce::File folder = seams().settingsFolder();
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    sd[2][7].notes[0] = 77;
    td[2].blocks = 2;
    // Saved with note 77, then changed to 40, so a load shows as the note going back to 77.
    ASSERT_TRUE(WriteSequenceFile(folder));
    sd[2][7].notes[0] = 40;

    choose(GEN, 50);
    // Holding EXEC changes nothing; the action waits for the release.
    press(EXEC);
    EXPECT_EQ(sd[2][7].notes[0], 40);
    release(EXEC);
    // the file is read by the housekeeping, never inside the pad handling
    EXPECT_EQ(sd[2][7].notes[0], 40);
    EXPECT_EQ(songProp, 255);
    ServiceSequenceRequests();
    EXPECT_EQ(sd[2][7].notes[0], 77);
    ServiceSequenceRequests();  // one release, one load
    sd[2][7].notes[0] = 41;
    ServiceSequenceRequests();
    // A further service does not load again: one release asks for one load.
    EXPECT_EQ(sd[2][7].notes[0], 41);
    sd[2][7].notes[0] = 77;

    // Clear acts on the release too: the note becomes 255, empty, and the item is deselected.
    choose(GEN, 42);
    press(EXEC);
    EXPECT_EQ(sd[2][7].notes[0], 77);
    release(EXEC);
    EXPECT_EQ(sd[2][7].notes[0], 255);
    EXPECT_EQ(songProp, 255);
}

TEST_F(PropModeTest, ResumeWithoutAUsableFileKeepsTheSequence)
{
    const juce::File folder = seams().settingsFolder();
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    sd[1][3].notes[0] = 66;
    td[1].blocks = 3;

    choose(GEN, 50);
    tap(EXEC);                  // no file
    ServiceSequenceRequests();
    EXPECT_EQ(sd[1][3].notes[0], 66);
    EXPECT_EQ(td[1].blocks, 3);
    EXPECT_EQ(songProp, 255);

    // A file too short to be a sequence is set aside under a new name and the sequence stays as it
    // was.
    ASSERT_TRUE(folder.getChildFile("Zelto.dat").replaceWithText("short"));
    choose(GEN, 50);
    tap(EXEC);                  // unusable: kept aside
    ServiceSequenceRequests();
    EXPECT_EQ(sd[1][3].notes[0], 66);
    EXPECT_TRUE(folder.getChildFile("Zelto.dat.bad").existsAsFile());
}

TEST_F(PropModeTest, ResumeOfAShorterTrackShowsBlockZero)
{
    const juce::File folder = seams().settingsFolder();
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    // The file holds one block for track 0; the live track has four with block 3 on display and a
    // selection, all of which the load must bring into line.
    td[0].blocks = 1;
    ASSERT_TRUE(WriteSequenceFile(folder));
    td[0].blocks = 4;
    SetPlayRange(0);
    actvBlk[0] = 3;
    stepSelBegin = stepSelEnd = 100;

    choose(GEN, 50);
    tap(EXEC);
    ServiceSequenceRequests();
    EXPECT_EQ(td[0].blocks, 1);
    EXPECT_EQ(actvBlk[0], 0);
    EXPECT_EQ(stepSelBegin, 255);
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(PropModeTest, NameWhileHeldValueAfterAndMenuColours)
{
    // The menu colours shown with no item chosen.
    EXPECT_EQ(dispData[GEN], D_AMBER);
    EXPECT_EQ(dispData[TRK], D_RED);
    EXPECT_EQ(dispData[42], D_GREEN);
    EXPECT_EQ(dispData[32], D_RED);
    bpm = 120;
    // Holding an item pad draws its name and marks the pad amber; the release draws its value
    // instead.
    press(46);
    EXPECT_EQ(isDispItemName, 1);
    // B P in red: B's top row lit across, P's top row ##.
    EXPECT_EQ(dispData[0], D_RED);
    EXPECT_EQ(dispData[4], D_RED);
    EXPECT_EQ(dispData[6], D_OFF);
    EXPECT_EQ(dispData[46], D_AMBER);
    release(46);
    EXPECT_EQ(isDispItemName, 0);
    EXPECT_EQ(dispData[1], D_GREEN);        // the value: 1 of 120 (narrow glyph)
    EXPECT_EQ(dispData[4], D_AMBER);        // tens 2
    // For the tempo item UP is lit and EXEC is dark.
    EXPECT_EQ(dispData[UP], D_GREEN);
    EXPECT_EQ(dispData[EXEC], D_OFF);

    // the beat on pad 7 while playing
    tap(PAD_PLAY);
    rig.ticks(1);
    // A merge and a final draw after a tick must change pad 7, the beat, to red or green.
    const disp_t a = dispData[7];
    DispPropMerge(1);
    DispFinal(0);
    EXPECT_NE(dispData[7], a);
    EXPECT_TRUE(dispData[7] == D_RED || dispData[7] == D_GREEN);
    tap(PAD_PLAY);
}

TEST_F(PropModeTest, PlayCursorOnlyWhereAllowed)
{
    // Counts red pads among the 32 step pads, where the play cursor is drawn.
    auto redSteps = [] {
        int n = 0;
        for (int p = 0; p < 32; ++p)
            n += dispData[p] == D_RED ? 1 : 0;
        return n;
    };
    sd[0][0].notes[0] = 60;
    tap(PAD_PLAY);
    rig.ticks(1);
    EXPECT_EQ(redSteps(), 1);               // no item: the cursor shows
    choose(TRK, 53);
    rig.ticks(1);
    EXPECT_EQ(redSteps(), 0);               // a Track item: never
    tap(53);
    choose(STP, 54);
    rig.ticks(1);
    EXPECT_EQ(redSteps(), 1);               // a Step item, no name showing
    tap(PAD_PLAY);
}
