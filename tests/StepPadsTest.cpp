// Step pads played through the pad dispatcher: selection, play position,
// note entry, step states, the trial paste, and what the pads show.
#include "PadRig.h"
#include <cstring>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
using StepPads = PadTest;

TEST_F(StepPads, SingleStepIsSelectedWhileHeldAndClearedOnRelease)
{
    press(3);
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(stepSelBegin, 3);
    EXPECT_EQ(stepSelEnd, 3);
    EXPECT_EQ(targetStep, 3);
    // The step under edit blinks green (shown in the first blink phase).
    EXPECT_EQ(stepLeds(), (ByteList { Led(3, GREEN) })) << Hex(stepLeds());

    rig.clearPorts();
    release(3);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepSelEnd, 255);
    EXPECT_EQ(stepLeds(), (ByteList { Led(3, OFF) })) << Hex(stepLeds());
}

TEST_F(StepPads, RangeStaysSelectedAndShrinksBackToItsFirstStep)
{
    press(3);
    rig.clearPorts();
    press(9);
    EXPECT_EQ(stepSelBegin, 3);
    EXPECT_EQ(stepSelEnd, 9);
    EXPECT_EQ(stmDispPhase, 2);
    EXPECT_EQ(stepLeds(), (ByteList { Led(4, GREEN), Led(5, GREEN), Led(6, GREEN), Led(7, GREEN),
                                      Led(8, GREEN), Led(9, GREEN) }))
        << Hex(stepLeds());

    // Pressing the end again while the first step is held: back to step 3.
    release(9);
    EXPECT_EQ(stmDispPhase, 3);
    rig.clearPorts();
    press(9);
    EXPECT_EQ(stepSelBegin, 3);
    EXPECT_EQ(stepSelEnd, 3);
    EXPECT_EQ(stepLeds(), (ByteList { Led(4, OFF), Led(5, OFF), Led(6, OFF), Led(7, OFF), Led(8, OFF),
                                      Led(9, OFF) }))
        << Hex(stepLeds());
    // Out to 9 again, then both let go: the range stays, idle.
    release(9);
    press(9);
    release(9);
    rig.clearPorts();
    release(3);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, 3);
    EXPECT_EQ(stepSelEnd, 9);
    EXPECT_EQ(stmDispPhase, 0);
    // Pad 3 stops blinking but stays green as part of the range: nothing to send.
    EXPECT_TRUE(stepLeds().empty()) << Hex(stepLeds());
}

TEST_F(StepPads, RangeWrapsOverTheTrackEndAndAnotherTapClearsIt)
{
    press(30);
    press(2);
    release(2);
    release(30);
    EXPECT_EQ(stepSelBegin, 30);
    EXPECT_EQ(stepSelEnd, 2);
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(IsInSelection(s), s >= 30 || s <= 2) << "step " << s;
    EXPECT_EQ(dispBuf[VM_MAIN][31], D_GREEN);
    EXPECT_EQ(dispBuf[VM_MAIN][0], D_GREEN);
    EXPECT_EQ(dispBuf[VM_MAIN][3], D_OFF);
    EXPECT_EQ(dispBuf[VM_MAIN][29], D_OFF);

    rig.clearPorts();
    tap(10);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepSelEnd, 255);
    EXPECT_EQ(stepPhase, 0u);
    for (int p = 0; p < 32; ++p)
        EXPECT_EQ(dispBuf[VM_MAIN][p], D_OFF) << "pad " << p;
    // Each pad of the old range went dark exactly once.
    std::map<int, int> last;
    for (auto& m : stepLeds())
        last[PadOf(m)] = m[2];
    for (int p : { 30, 31, 0, 1, 2, 10 })
        EXPECT_EQ(last[p], OFF) << "pad " << p;
}

TEST_F(StepPads, PressOnASkipStepFlashesAmberAndStillSelects)
{
    sd[0][6].skip = 1;
    press(6);
    EXPECT_EQ(dispFlashLS[6], D_AMBER);
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(stepSelBegin, 6);
    release(6);
}

TEST_F(StepPads, ShiftMovesThePositionAndTheNextStartSendsIt)
{
    isSyncEn = 1;
    press(PAD_SHIFT);
    EXPECT_EQ(stepPhase, 2u);
    // With Shift held the stopped cursor shows (red at step 0) and Shift is red.
    EXPECT_EQ(stepLeds(), (ByteList { Led(0, RED) })) << Hex(stepLeds());
    EXPECT_EQ(LedsOf(rig.ctrl(), PAD_SHIFT, PAD_SHIFT), (ByteList { Led(PAD_SHIFT, RED) }));

    rig.clearPorts();
    press(12);
    EXPECT_EQ(nextStep[0], 12);
    EXPECT_EQ(isReqPosChg[0], 1u);
    EXPECT_EQ(isReqClrTick[0], 1u);
    EXPECT_EQ(stepSelBegin, 255);  // Shift moves, it does not select
    EXPECT_EQ(stepLeds(), (ByteList { Led(0, OFF), Led(12, RED) })) << Hex(stepLeds());
    release(12);
    release(PAD_SHIFT);
    EXPECT_EQ(stepPhase, 0u);

    SetNotes(0, 12, { 72 });
    rig.clearPorts();
    tap(PAD_PLAY);
    rig.ticks(1);
    // Clock, then Song Position of 12 quarter steps (48 sixteenths), then Continue.
    EXPECT_EQ(rig.sync(), (ByteList { B({ 0xF8 }), B({ 0xF2, 48, 0 }), B({ 0xFB }) })) << Hex(rig.sync());
    EXPECT_EQ(NoteOns(rig.inst()), std::vector<int> { 72 });
    EXPECT_EQ(nowStep[0], 12);
}

TEST_F(StepPads, ShiftMovesThePositionWhilePlayingAtTheNextBoundary)
{
    isSyncEn = 1;
    for (int s = 0; s < 32; ++s)
        SetNotes(0, (u8) s, { 40 + s });
    tap(PAD_PLAY);
    rig.ticks(10);  // inside step 0
    press(PAD_SHIFT);
    press(20);
    release(20);
    release(PAD_SHIFT);
    EXPECT_EQ(isStepMoved[0], 1u);
    EXPECT_EQ(isReqLocate, 1u);
    rig.clearPorts();
    rig.ticks(48 * 2);
    EXPECT_EQ(NoteOns(rig.inst()), (std::vector<int> { 60, 61 })) << Hex(rig.inst());
    bool sentPosition = false;
    for (auto& m : rig.sync())
        sentPosition |= m == B({ 0xF2, 80, 0 });
    EXPECT_TRUE(sentPosition) << Hex(rig.sync());
}

TEST_F(StepPads, ShiftOnASkipStepFlashesRedAndLeavesThePosition)
{
    sd[0][5].skip = 1;
    const u32 clrTick = isReqClrTick[0];
    press(PAD_SHIFT);
    press(5);
    EXPECT_EQ(dispFlashLS[5], D_RED);
    EXPECT_EQ(nextStep[0], 0);
    EXPECT_EQ(isReqPosChg[0], 0u);
    EXPECT_EQ(isReqClrTick[0], clrTick);

    // The housekeeping turns the request into a red flash on pad 5.
    rig.clearPorts();
    Polling100ms();
    EXPECT_EQ(dispFlashLS[5], D_OFF);
    auto leds = LedsOf(rig.ctrl(), 5, 5);
    ASSERT_FALSE(leds.empty());
    EXPECT_EQ(leds.front(), Led(5, RED));
    release(5);
    release(PAD_SHIFT);
}

TEST_F(StepPads, HeldKeyboardNotesGoIntoTheStepSortedAndAuditioned)
{
    sd[0][4].tieMute = 2;  // a MUTE step becomes a normal one
    rig.kbNote(67, true);
    rig.kbNote(60, true);
    rig.kbNote(64, true);
    EXPECT_EQ(stepPhase, 3u);
    rig.clearPorts();

    press(4);
    const stepData_t& st = sd[0][4];
    EXPECT_EQ((std::vector<int> { st.notes[0], st.notes[1], st.notes[2], st.notes[3], st.notes[4], st.notes[5] }),
              (std::vector<int> { 60, 64, 67, 255, 255, 255 }));
    EXPECT_EQ(st.tieMute, 0);
    EXPECT_EQ(st.skip, 0);
    EXPECT_EQ(altEditStepNo, 4);
    EXPECT_EQ(targetStep, 4);
    // The held notes end, then the step is auditioned.
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, 60, 0 }), B({ 0x90, 64, 0 }), B({ 0x90, 67, 0 }),
                                      B({ 0x90, 60, 95 }), B({ 0x90, 64, 95 }), B({ 0x90, 67, 95 }) }))
        << Hex(rig.inst());
    for (int n : { 60, 64, 67 })
        EXPECT_EQ(isNotePlayedByKey[n], 0u);

    // A second step pad while this entry is open writes nothing.
    press(8);
    EXPECT_EQ(CountNotes(sd[0][8]), 0);
    release(8);

    rig.clearPorts();
    release(4);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(altEditStepNo, 255);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, 60, 0 }), B({ 0x90, 64, 0 }), B({ 0x90, 67, 0 }) }))
        << Hex(rig.inst());
}

TEST_F(StepPads, NoteEntryKeepsNotesTheStepHoldsAndStopsWhenFull)
{
    SetNotes(0, 2, { 50, 52, 53, 55, 64 });
    rig.kbNote(64, true);
    rig.kbNote(48, true);
    rig.kbNote(70, true);
    press(2);
    const stepData_t& st = sd[0][2];
    // 64 is there already; one free slot takes the lowest new note.
    EXPECT_EQ((std::vector<int> { st.notes[0], st.notes[1], st.notes[2], st.notes[3], st.notes[4], st.notes[5] }),
              (std::vector<int> { 48, 50, 52, 53, 55, 64 }));
    release(2);
}

TEST_F(StepPads, KeyboardPlayOnASkipStepFlashesGreenAndWritesNothing)
{
    sd[0][7].skip = 1;
    rig.kbNote(60, true);
    press(7);
    EXPECT_EQ(dispFlashLS[7], D_GREEN);
    EXPECT_EQ(CountNotes(sd[0][7]), 0);
    EXPECT_EQ(altEditStepNo, 255);
    release(7);
    rig.kbNote(60, false);
}

// Pad 55 switches the state of the selected step; a long press ties it.
struct StateCase
{
    const char* name;
    u8 notes;      // notes in the step (0 or 1)
    u8 tieMute;
    u8 skip;
    bool shift;    // Shift held (step held by Shift)
    bool longPress;
    u8 expected;
};

class StepStateSwitch : public PadTest, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(StepStateSwitch, ThroughPad55)
{
    const auto& c = GetParam();
    if (c.notes)
        SetNotes(0, 6, { 60 });
    sd[0][6].tieMute = c.tieMute;
    sd[0][6].skip = c.skip;

    press(6);
    if (c.shift)
        press(PAD_SHIFT);
    press(55);
    if (c.longPress)
        rig.longPress(55);
    EXPECT_EQ(GetStepState(0, 6), c.expected) << c.name;
    release(55);
    if (c.shift)
        release(PAD_SHIFT);
    release(6);
}

TEST_P(StepStateSwitch, DirectCall)
{
    const auto& c = GetParam();
    if (c.notes)
        SetNotes(0, 6, { 60 });
    sd[0][6].tieMute = c.tieMute;
    sd[0][6].skip = c.skip;
    isPadOn[PAD_SHIFT] = c.shift ? 1 : 0;
    SwitchStepState(0, 6, c.longPress ? PAD_LONG : PAD_ON);
    EXPECT_EQ(GetStepState(0, 6), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StepStateSwitch,
    ::testing::Values(StateCase { "OffPressTie", 0, 0, 0, false, false, ST_TIE },
                      StateCase { "OnPressMute", 1, 0, 0, false, false, ST_MUTE },
                      StateCase { "OnShiftPressTie", 1, 0, 0, true, false, ST_TIE },
                      StateCase { "MutePressOn", 1, 2, 0, false, false, ST_ON },
                      StateCase { "TiePressOn", 1, 1, 0, false, false, ST_ON },
                      StateCase { "EmptyTiePressOff", 0, 1, 0, false, false, ST_OFF },
                      StateCase { "SkipPressStays", 1, 0, 1, false, false, ST_SKIP },
                      StateCase { "OffLongTie", 0, 0, 0, false, true, ST_TIE },
                      StateCase { "MuteLongTie", 1, 2, 0, false, true, ST_TIE },
                      StateCase { "OnLongTie", 1, 0, 0, false, true, ST_TIE },
                      StateCase { "TieLongStays", 1, 1, 0, false, true, ST_TIE },
                      StateCase { "SkipLongStays", 1, 0, 1, false, true, ST_SKIP }),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(StepPads, SwitchingAnOnStepEndsItsAudition)
{
    SetNotes(0, 6, { 60 });
    press(6);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, 60, 95 }) })) << Hex(rig.inst());
    rig.clearPorts();
    press(55);
    EXPECT_EQ(GetStepState(0, 6), ST_MUTE);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, 60, 0 }) })) << Hex(rig.inst());
    release(55);
    release(6);
}

TEST_F(StepPads, SwitchStepStateFallsBackToTheTargetStepAndIgnoresBadTracks)
{
    targetStep = 9;
    SwitchStepState(0, 40, PAD_ON);  // beyond a one-block track
    EXPECT_EQ(GetStepState(0, 9), ST_TIE);
    EXPECT_EQ(sd[0][40].tieMute, 0);
    SwitchStepState(4, 3, PAD_ON);   // no such track: nothing, no crash
    targetStep = 200;
    SwitchStepState(0, 200, PAD_ON);  // neither step lies in the track
    EXPECT_EQ(GetStepState(0, 200 % 32), ST_OFF);
}

TEST_F(StepPads, StepPadCaptionsCountFromOneOverTheDisplayedBlock)
{
    td[0].blocks = 4;
    actvBlk[0] = 3;
    EXPECT_EQ(PadNameStepPads(31), juce::String("St128"));
    actvBlk[0] = 1;
    EXPECT_EQ(PadNameStepPads(0), juce::String("St33"));
    EXPECT_EQ(PadNameStepPads(40), juce::String());
}

TEST_F(StepPads, StoppedCursorFollowsTheNextStepAndPlayingLeavesItAlone)
{
    nextStep[0] = 7;
    DispByOpeStepPads();
    EXPECT_EQ(dispBufLS[2][7], D_RED);
    EXPECT_EQ(dispBufLS[2][0], D_OFF);
    EXPECT_EQ(playCursorOnStop, 7);

    isPlay = 1;
    nextStep[0] = 9;
    DispByOpeStepPads();
    EXPECT_EQ(dispBufLS[2][7], D_RED);
    EXPECT_EQ(dispBufLS[2][9], D_OFF);
    isPlay = 0;
}

// --- The trial paste -------------------------------------------------------

class TrialPaste : public PadTest
{
protected:
    stepData_t original[MAX_STEPS];

    // Track 0 was backed up and then pasted over at step 5, as the paste
    // engine leaves it while the step pad is held.
    void SetUp() override
    {
        PadTest::SetUp();
        SetNotes(0, 5, { 60 });
        SetNotes(1, 5, { 80 });
        for (int s = 0; s < MAX_STEPS; ++s)
            original[s] = sd[0][s];
        namespace cb = CmdClipBoardState;
        for (int s = 0; s < MAX_STEPS; ++s)
            cb::sdCBBak[s] = sd[0][s];
        cb::backupTrk = 0;
        cb::isPasteMode = 1;
        cb::actvNo = 0;
        lengthCB[0] = 2;
        cb::beginStep = 5;
        SetNotes(0, 5, { 61 });  // the trial paste
        SetNotes(0, 6, { 62 });
        isPadOn[5] = 1;          // its step pad is held
    }

    bool Track0Restored() const
    {
        for (int s = 0; s < 32; ++s)
            if (std::memcmp(&sd[0][s], &original[s], sizeof(stepData_t)) != 0)
                return false;
        return true;
    }
};

TEST_F(TrialPaste, ReleaseRestoresTheBackedUpTrackEvenAfterATrackChange)
{
    actvTrk = 1;  // the top pads switched tracks while the paste was held
    release(5);
    EXPECT_TRUE(Track0Restored());
    EXPECT_EQ(sd[1][5].notes[0], 80) << "the other track must keep its notes";
    EXPECT_EQ(sd[1][6].notes[0], 255);
    EXPECT_EQ(CmdClipBoardState::beginStep, 255);
}

TEST_F(TrialPaste, PressOnAnotherStepUndoesTheShownPasteFirst)
{
    actvTrk = 1;
    release(5);
    CmdClipBoardState::beginStep = 5;  // a new paste position is pending again
    SetNotes(0, 5, { 61 });
    press(9);
    EXPECT_TRUE(Track0Restored());
    EXPECT_EQ(sd[1][5].notes[0], 80);
    EXPECT_EQ(stepPhase, 0u) << "paste mode does not select";
    EXPECT_EQ(stepSelBegin, 255);
    release(9);
}

TEST_F(TrialPaste, StepPadsShowWhatThePasteCoversWrappingOverTheEnd)
{
    CmdClipBoardState::beginStep = 31;
    lengthCB[0] = 3;
    DispByOpeStepPads();
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(dispBufLS[1][s], (s == 31 || s == 0 || s == 1) ? D_GREEN : D_OFF) << "step " << s;

    CmdClipBoardState::beginStep = 255;  // no paste position yet
    DispByOpeStepPads();
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(dispBufLS[1][s], D_OFF);

    CmdClipBoardState::actvNo = 255;  // no slot: everything green
    DispByOpeStepPads();
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(dispBufLS[1][s], D_GREEN);
}

TEST_F(TrialPaste, UndoWithoutABackupTrackOnlyForgetsThePosition)
{
    CmdClipBoardState::backupTrk = 255;
    UndoTrialPaste();
    EXPECT_EQ(sd[0][5].notes[0], 61);
    EXPECT_EQ(CmdClipBoardState::beginStep, 255);
}
}  // namespace

}  // namespace padrig
