// Control pads played through the pad dispatcher: start and stop, rewind,
// follow, the Loop pad and the view-mode switch.
#include "PadRig.h"
#include <thread>
#include <atomic>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
using CtrlPads = PadTest;

TEST_F(CtrlPads, StopSendsTheNoteOffsAndOneMidiStopWithSync)
{
    // With isSyncEn set, the stop must also send one MIDI Stop on the sync port; tracks 0 and 1
    // each get a step-0 note so the stop has two sounding notes to end.
    isSyncEn = 1;
    SetNotes(0, 0, { 60 });
    SetNotes(1, 0, { 50 });
    tap(PAD_PLAY);
    EXPECT_EQ(isPlay, 1);
    EXPECT_EQ(LedsOf(rig.ctrl(), PAD_PLAY, PAD_PLAY), (ByteList { Led(PAD_PLAY, RED) }));
    // Ten ticks are enough for the step-0 notes of both tracks to start, 60 on track 0 and 50 on
    // track 1.
    rig.ticks(10);
    EXPECT_EQ(NoteOns(rig.inst()), (std::vector<int> { 60, 50 }));

    // Clearing the ports before the second tap leaves only what the stop itself sends to compare.
    rig.clearPorts();
    tap(PAD_PLAY);
    EXPECT_EQ(isPlay, 0);
    // 0xFC is the MIDI real-time Stop message, sent exactly once.
    EXPECT_EQ(rig.sync(), (ByteList { B({ 0xFC }) })) << Hex(rig.sync());
    // Notes end as note-ons with velocity 0, one per sounding note: 0x90 carries track 0's 60 and
    // 0x91 carries track 1's 50.
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, 60, 0 }), B({ 0x91, 50, 0 }) })) << Hex(rig.inst());
    EXPECT_EQ(LedsOf(rig.ctrl(), PAD_PLAY, PAD_PLAY), (ByteList { Led(PAD_PLAY, OFF) }));
    // The playback event went to the script, on and off.
    ASSERT_EQ(rig.events.size(), 2u);
    // The script sees E_PLAYBACK twice, datum 1 at the start and datum 0 at the stop, in that
    // order.
    EXPECT_EQ(rig.events[0].event, (u32) E_PLAYBACK);
    EXPECT_EQ(rig.events[0].datum, 1);
    EXPECT_EQ(rig.events[1].event, (u32) E_PLAYBACK);
    EXPECT_EQ(rig.events[1].datum, 0);

    // Nothing more after the stop: the tick procedure idles.
    rig.clearPorts();
    // A hundred ticks after the stop must leave both ports empty.
    rig.ticks(100);
    EXPECT_TRUE(rig.sync().empty());
    EXPECT_TRUE(rig.inst().empty());
}

TEST_F(CtrlPads, StopWithSyncOffSendsNoMidiStop)
{
    // isSyncEn is left unset here, so the stop ends the note but sends no 0xFC.
    SetNotes(0, 0, { 60 });
    tap(PAD_PLAY);
    rig.ticks(5);
    rig.clearPorts();
    tap(PAD_PLAY);
    EXPECT_TRUE(rig.sync().empty()) << Hex(rig.sync());
    // Exactly one message reaches the instrument port: the velocity-zero note-on that ends 60.
    EXPECT_TRUE(rig.inst().size() == 1 && rig.inst()[0] == B({ 0x90, 60, 0 })) << Hex(rig.inst());
}

TEST_F(CtrlPads, StartFromTheSelectedStep)
{
    // NumberSteps gives step s of track 0 the note 40 + s, as the expected notes in these tests
    // show, so step 20 sounds 60 and every note number below names its step.
    NumberSteps(0, 32);
    press(20);
    rig.clearPorts();
    // Play pressed while step pad 20 is held sets nextStep to 20 instead of step 0.
    press(PAD_PLAY);
    EXPECT_EQ(nextStep[0], 20);
    release(PAD_PLAY);
    release(20);
    // One tick after both releases plays the first step, which must be step 20.
    rig.ticks(1);
    // The audition of step 20 ended on release; the start plays step 20.
    EXPECT_EQ(NoteOns(rig.inst()), std::vector<int> { 60 });
    EXPECT_EQ(nowStep[0], 20);
}

// A selection left on steps the track no longer has (its blocks were taken
// away by a load, a script or the Property mode) does not become a loop.
TEST_F(CtrlPads, SelectionBeyondAShortenedTrackIsNoLoop)
{
    {
        // The setup runs under LOGIC_LOCK inside its own block: a two-block track holds steps
        // 0..63, so a selection of 40..44 is valid, and the track then shrinks to one block, steps
        // 0..31.
        LOGIC_LOCK;
        td[0].blocks = 2;
        SetPlayRange(0);
        stepSelBegin = 40;
        stepSelEnd = 44;
        td[0].blocks = 1;
        SetPlayRange(0);
    }
    // Loop with that stale selection sets no loop, keeps the stored loop unset at 255, clears the
    // selection and keeps the play range inside steps 0..31.
    tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0);
    EXPECT_EQ(td[0].loopBegin, 255);
    EXPECT_EQ(td[0].loopEnd, 255);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_LE(endStep[0], 31);
}

TEST_F(CtrlPads, LoopFromAWrappingSelectionPlaysOverTheTrackEnd)
{
    NumberSteps(0, 32);
    // Pressing 30 first and then 2 makes a selection that wraps over the end of the 32-step track:
    // begin 30, end 2.
    press(30);
    press(2);
    release(2);
    release(30);
    rig.clearPorts();
    tap(PAD_LOOP);
    // The loop keeps the wrap, with loopBegin 30 greater than loopEnd 2, and the play range and
    // next step follow it.
    EXPECT_EQ(td[0].loopBegin, 30);
    EXPECT_EQ(td[0].loopEnd, 2);
    EXPECT_EQ(td[0].loopOn, 1);
    EXPECT_EQ(beginStep[0], 30);
    EXPECT_EQ(endStep[0], 2);
    EXPECT_EQ(nextStep[0], 30);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepSelEnd, 255);
    // The Loop LED shines amber while a loop is on.
    EXPECT_EQ(LedsOf(rig.ctrl(), PAD_LOOP, PAD_LOOP), (ByteList { Led(PAD_LOOP, AMBER) }));

    rig.clearPorts();
    tap(PAD_PLAY);
    // The first tick starts step 30 and each further 48 ticks starts another, so seven steps play:
    // 30, 31, 0, 1, 2, then back to 30 and 31.
    rig.ticks(1 + 48 * 6);  // seven step starts of 48 ticks
    EXPECT_EQ(NoteOns(rig.inst()), (std::vector<int> { 70, 71, 40, 41, 42, 70, 71 })) << Hex(rig.inst());
}

TEST_F(CtrlPads, LoopWithoutSelectionTogglesTheStoredLoopAndItsOpenEnd)
{
    NumberSteps(0, 32);
    // A stored loop whose end was never set: it runs to the track's last step.
    td[0].loopBegin = 28;
    // A loopEnd of 255 is an open end, so the play range runs from 28 to the last step, 31.
    td[0].loopEnd = 255;
    tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 1);
    EXPECT_EQ(beginStep[0], 28);
    EXPECT_EQ(endStep[0], 31);
    EXPECT_EQ(nextStep[0], 28);
    // The toggle also raises isReqPosChg and isReqClrTick for track 0.
    EXPECT_EQ(isReqPosChg[0], 1u);
    EXPECT_EQ(isReqClrTick[0], 1u);

    tap(PAD_PLAY);
    // Six step starts inside the loop 28..31 give notes 68, 69, 70, 71, then 68 and 69 again.
    rig.ticks(1 + 48 * 5);
    EXPECT_EQ(NoteOns(rig.inst()), (std::vector<int> { 68, 69, 70, 71, 68, 69 })) << Hex(rig.inst());
    // This tap stops playback before the loop is switched off.
    tap(PAD_PLAY);

    // Loop off: the whole track again; the stored loop stays.
    rig.clearPorts();
    // Loop off restores the whole track, 0..31, but keeps loopBegin 28, so the next Loop tap can
    // bring the stored loop back.
    tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0);
    EXPECT_EQ(beginStep[0], 0);
    EXPECT_EQ(endStep[0], 31);
    EXPECT_EQ(td[0].loopBegin, 28);
    EXPECT_EQ(LedsOf(rig.ctrl(), PAD_LOOP, PAD_LOOP), (ByteList { Led(PAD_LOOP, OFF) }));

    // With no stored loop, Loop does nothing.
    td[0].loopBegin = 255;
    // With loopBegin at 255 there is no stored loop, and the tap leaves loopOn at 0.
    tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0);
    EXPECT_EQ(endStep[0], 31);
}

TEST_F(CtrlPads, LoopWhilePlayingMovesAtTheNextBoundary)
{
    isSyncEn = 1;
    NumberSteps(0, 32);
    tap(PAD_PLAY);
    rig.ticks(10);
    press(8);
    press(11);
    release(11);
    release(8);
    // The loop 8..11 is set 10 ticks into step 0: isStepMoved and isReqLocate are raised, and the
    // jump waits for the next step boundary instead of cutting step 0 short.
    tap(PAD_LOOP);
    EXPECT_EQ(isStepMoved[0], 1u);
    EXPECT_EQ(isReqLocate, 1u);
    rig.clearPorts();
    // Step starts fall on ticks 49, 97, 145, 193 and 241; from tick 10, 240 more ticks reach all
    // five, giving steps 8, 9, 10, 11 and back to 8.
    rig.ticks(48 * 5);
    // 8..11 from the next boundary on; the position is sent at the jump.
    EXPECT_EQ(NoteOns(rig.inst()), (std::vector<int> { 48, 49, 50, 51, 48 })) << Hex(rig.inst());
    // 0xF2 is the MIDI Song Position Pointer; LSB 32 and MSB 0 point to position 32, the value
    // sent at the jump to step 8.
    bool sentPosition = false;
    for (auto& m : rig.sync())
        sentPosition |= m == B({ 0xF2, 32, 0 });
    EXPECT_TRUE(sentPosition) << Hex(rig.sync());
}

TEST_F(CtrlPads, ShiftLoopShowsTheLoopRangeWhileHeld)
{
    td[0].loopBegin = 4;
    td[0].loopEnd = 6;
    // The stored loop 4..6 is switched on first, so Shift + Loop has a range to show.
    tap(PAD_LOOP);
    rig.clearPorts();
    press(PAD_SHIFT);
    press(PAD_LOOP);
    EXPECT_EQ(isShowLoop, 1);
    EXPECT_EQ(LedsOf(rig.ctrl(), PAD_LOOP, PAD_LOOP), (ByteList { Led(PAD_LOOP, GREEN) }));
    // While Loop is held with Shift, only step pads 4..6 shine green and every other step pad is
    // off.
    for (int p = 0; p < 32; ++p)
        EXPECT_EQ(dispBuf[VM_MAIN][p], (p >= 4 && p <= 6) ? D_GREEN : D_OFF) << "pad " << p;
    release(PAD_LOOP);
    EXPECT_EQ(isShowLoop, 0);
    // Releasing Loop brings back the amber Loop LED and the red stopped cursor at the loop's first
    // step, 4.
    EXPECT_EQ(dispBuf[VM_MAIN][74], D_AMBER);
    EXPECT_EQ(dispBuf[VM_MAIN][4], D_RED) << "the stopped cursor is back";
    release(PAD_SHIFT);
}

TEST_F(CtrlPads, ShiftWhilePlayingRewindsAtTheNextBoundary)
{
    isSyncEn = 1;
    NumberSteps(0, 32);
    tap(PAD_PLAY);
    // The first tick starts step 0 and steps 1, 2 and 3 start at ticks 49, 97 and 145, so 1 + 48 *
    // 3 + 10 ticks ends ten ticks into step 3.
    rig.ticks(1 + 48 * 3 + 10);  // inside step 3
    rig.clearPorts();
    press(PAD_SHIFT);
    tap(PAD_PLAY);
    release(PAD_SHIFT);
    EXPECT_EQ(isPlay, 1) << "Shift + Play keeps playing";
    // Shift + Play while playing leaves reqRewind at 0 and raises isReqLocate instead: playback
    // keeps going and jumps to step 0 at the next boundary.
    EXPECT_EQ(reqRewind, 0);
    EXPECT_EQ(isReqLocate, 1u);
    // 96 more ticks pass two boundaries, at ticks 193 and 241, which play step 0 (40) and step 1
    // (41) in place of steps 4 and 5.
    rig.ticks(48 * 2);
    EXPECT_EQ(NoteOns(rig.inst()), (std::vector<int> { 40, 41 })) << Hex(rig.inst());
    bool sentZero = false;
    for (auto& m : rig.sync())
        sentZero |= m == B({ 0xF2, 0, 0 });
    // Song Position Pointer 0 is sent with the rewind.
    EXPECT_TRUE(sentZero) << Hex(rig.sync());
}

TEST_F(CtrlPads, ShiftAtTheStartRewindsEveryTrack)
{
    NumberSteps(0, 32);
    tap(PAD_PLAY);
    // The stop falls three ticks into step 5, where nowStep is left.
    rig.ticks(1 + 48 * 5 + 3);
    tap(PAD_PLAY);
    rig.ticks(1);  // the tick procedure sees the stop
    EXPECT_EQ(nowStep[0], 5);
    rig.clearPorts();
    press(PAD_SHIFT);
    // Shift + Play while stopped starts from step 0 (note 40), not from step 5 where playback
    // stopped.
    tap(PAD_PLAY);
    release(PAD_SHIFT);
    rig.ticks(1);
    EXPECT_EQ(NoteOns(rig.inst()), std::vector<int> { 40 });
}

TEST_F(CtrlPads, Pad39AtTheStartRepeatsFromWhereThePreviousStartBegan)
{
    NumberSteps(0, 32);
    press(8);
    tap(PAD_PLAY);  // the previous start began at step 8
    release(8);
    // Steps 8 to 12 start before the stop, so nowStep is 12 while the previous start began at 8.
    rig.ticks(1 + 48 * 4 + 3);
    tap(PAD_PLAY);
    rig.ticks(1);
    EXPECT_EQ(nowStep[0], 12);
    rig.clearPorts();
    press(39);
    // Pad 39 held with Play raises isReqRepeat, and the restart plays step 8 (note 48) rather than
    // step 12.
    tap(PAD_PLAY);
    release(39);
    EXPECT_EQ(isReqRepeat, 1);
    rig.ticks(1);
    EXPECT_EQ(NoteOns(rig.inst()), std::vector<int> { 48 });
}

TEST_F(CtrlPads, Pad47AtTheStartTurnsFollowOffAndWhilePlayingBackOn)
{
    td[0].blocks = 2;
    SetPlayRange(0);
    for (auto& st : sd[0])
        st.lenDiv = 8;  // 1/32 of a quarter each: 6 ticks a step
    press(47);
    tap(PAD_PLAY);
    release(47);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(isFollow[t], 0u) << "track " << t;
    rig.ticks(1 + 6 * 33);  // into block 1
    EXPECT_EQ(nowStep[0], 33);
    EXPECT_EQ(actvBlk[0], 0) << "the display stays on block 0";

    press(47);
    // Pad 47 + Play while playing turns follow back on without stopping, and by the next step
    // start, 6 ticks on, the shown block is block 1.
    tap(PAD_PLAY);
    release(47);
    EXPECT_EQ(isPlay, 1) << "pad 47 + Play does not stop";
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(isFollow[t], 1u) << "track " << t;
    rig.ticks(6);
    EXPECT_EQ(actvBlk[0], 1) << "the display follows again";
}

TEST_F(CtrlPads, PlayDisplayAndCaptions)
{
    EXPECT_EQ(PadNameCtrlPads(72), juce::String("Play"));
    EXPECT_EQ(PadNameCtrlPads(73), juce::String("Shift"));
    EXPECT_EQ(PadNameCtrlPads(74), juce::String("Loop"));
    EXPECT_EQ(PadNameCtrlPads(75), juce::String("Mode"));
    // Only pads 72..75 have captions here; pad 71 gets an empty string.
    EXPECT_EQ(PadNameCtrlPads(71), juce::String());

    // Every step skipped: the Play pad blinks red instead of shining.
    for (int s = 0; s < 32; ++s)
        sd[0][s].skip = 1;
    isPlay = 1;
    // isAllSkip makes the Play pad blink red through dispBlink with dispBuf off; once cleared, the
    // pad shines red again and blinks nothing.
    isAllSkip[0] = 1;
    DispByOpeCtrlPads(VM_MAIN);
    EXPECT_EQ(dispBuf[VM_MAIN][72], D_OFF);
    EXPECT_EQ(dispBlink[VM_MAIN][72], D_RED);
    isAllSkip[0] = 0;
    DispByOpeCtrlPads(VM_MAIN);
    EXPECT_EQ(dispBuf[VM_MAIN][72], D_RED);
    EXPECT_EQ(dispBlink[VM_MAIN][72], D_OFF);
    // isPlay is set back by hand, since the test set it directly rather than through the Play pad.
    isPlay = 0;
}

TEST_F(CtrlPads, ShiftHoldsASelectedStepAndLetsGoOnTheNextPress)
{
    SetNotes(0, 4, { 60 });
    press(4);
    // Shift pressed while step pad 4 is held sets isStepHold, so the step stays selected after
    // both releases and Shift shines green.
    press(PAD_SHIFT);
    EXPECT_EQ(isStepHold, 1);
    release(PAD_SHIFT);
    release(4);
    EXPECT_EQ(stepPhase, 1u) << "the held step stays selected";
    EXPECT_EQ(stepSelBegin, 4);
    EXPECT_EQ(dispBuf[VM_MAIN][73], D_GREEN);

    rig.clearPorts();
    // The next Shift tap lets the hold go, clears the selection and ends the audition of 60 with a
    // velocity-zero note-on.
    tap(PAD_SHIFT);
    EXPECT_EQ(isStepHold, 0);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, 60, 0 }) })) << Hex(rig.inst());

    // A SKIP step is not held.
    sd[0][5].skip = 1;
    // Step 5 is SKIP, so Shift pressed over it leaves isStepHold at 0.
    press(5);
    press(PAD_SHIFT);
    EXPECT_EQ(isStepHold, 0);
    release(PAD_SHIFT);
    release(5);
}

// --- The view-mode switch ---------------------------------------------------

struct ModeCase
{
    // The name also becomes the test's suffix through the naming lambda given to
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    int held;           // pad held while Mode is pressed, -1 none
    bool range;         // a range 3..9 left selected (idle)
    // View mode expected after the first Mode tap; the second tap always goes back to Main.
    viewMode_t expected;
    // True when stepSelBegin and stepSelEnd must be unchanged by the switch, false when both must
    // become 255.
    bool selectionKept;
};

// Each ModeCase in the table runs FromMain once on a fresh PadTest fixture.
class ModeSwitchTable : public PadTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(ModeSwitchTable, FromMain)
{
    const auto& c = GetParam();
    if (c.range)
    {
        press(3);
        press(9);
        release(9);
        release(3);
    }
    if (c.held >= 0)
        press((u8) c.held);
    // The selection is read after the case's setup, so a kept selection is checked against exactly
    // what was there before Mode.
    const u8 b = stepSelBegin, e = stepSelEnd;
    rig.clearPorts();
    tap(PAD_MODE);
    EXPECT_EQ(viewMode, c.expected);
    EXPECT_EQ(stepPhase, 0u);
    if (c.selectionKept)
    {
        EXPECT_EQ(stepSelBegin, b);
        EXPECT_EQ(stepSelEnd, e);
    }
    else
    {
        EXPECT_EQ(stepSelBegin, 255);
        EXPECT_EQ(stepSelEnd, 255);
    }
    // Property mode draws its own picture; Command and Scale show Mode amber.
    const bool modeLit = c.expected != VM_PROPERTY;
    if (modeLit)
    {
        EXPECT_EQ(LedsOf(rig.ctrl(), PAD_MODE, PAD_MODE), (ByteList { Led(PAD_MODE, AMBER) }));
    }
    if (c.held >= 0)
        release((u8) c.held);

    rig.clearPorts();
    tap(PAD_MODE);
    EXPECT_EQ(viewMode, VM_MAIN);
    if (modeLit)
    {
        EXPECT_EQ(LedsOf(rig.ctrl(), PAD_MODE, PAD_MODE), (ByteList { Led(PAD_MODE, OFF) }));
    }
}

// Mode alone or over an idle range opens Property and clears the selection; with step 5 or pad 39
// held it opens Command and keeps it; with pad 47 held it opens Scale and clears it.
INSTANTIATE_TEST_SUITE_P(Table, ModeSwitchTable,
                         ::testing::Values(ModeCase { "Alone", -1, false, VM_PROPERTY, false },
                                           ModeCase { "StepHeld", 5, false, VM_COMMAND, true },
                                           ModeCase { "IdleRange", -1, true, VM_PROPERTY, false },
                                           ModeCase { "Pad39", 39, false, VM_COMMAND, true },
                                           ModeCase { "Pad47", 47, false, VM_SCALE, false }),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CtrlPads, LeavingMainReleasesHeldKeysAndEndsTheKeyboardPlay)
{
    // A keyboard note held from the controller puts stepPhase at 3, keyboard play.
    rig.kbNote(60, true);
    EXPECT_EQ(stepPhase, 3u);
    isSemitoneKb = 1;
    CmdClipBoardState::isPasteMode = 1;
    CmdClipBoardState::actvNo = 2;
    rig.clearPorts();
    // Leaving Main ends the held key with a velocity-zero note-on and clears isSemitoneKb, the
    // paste mode, actvNo and altEditStepNo.
    tap(PAD_MODE);
    EXPECT_EQ(viewMode, VM_PROPERTY);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(isNotePlayedByKey[60], 0u);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, 60, 0 }) })) << Hex(rig.inst());
    EXPECT_EQ(isSemitoneKb, 0);
    EXPECT_EQ(CmdClipBoardState::isPasteMode, 0);
    EXPECT_EQ(CmdClipBoardState::actvNo, 255);
    EXPECT_EQ(altEditStepNo, 255);
}

TEST_F(CtrlPads, LeavingScaleSettlesAHeldFitToScale)
{
    struct
    {
        i8 before, after;
    } cases[] = { { 1, 2 }, { -1, -2 }, { 3, 0 }, { -3, 0 }, { 2, 2 }, { 0, 0 } };
    for (auto c : cases)
    {
        ModeSwitch(VM_SCALE);
        fitToScalePhase = c.before;
        isFitSaveAvail = 1;
        scaleMenu = 7;
        isSelTone[4] = 1;
        ModeSwitch(VM_MAIN);
        EXPECT_EQ(fitToScalePhase, c.after) << (int) c.before;
        EXPECT_EQ(isFitSaveAvail, 0);
        EXPECT_EQ(scaleMenu, 255);
        EXPECT_EQ(isSelTone[4], 0u);
    }
}

TEST_F(CtrlPads, EnteringCommandTakesTheUndoCopyAndLeavingEndsATransposition)
{
    // Entering Command with step 5 held sets undoState from 2 to 0 and keeps step 5 selected.
    undoState = 2;
    press(5);
    tap(PAD_MODE);
    release(5);
    EXPECT_EQ(viewMode, VM_COMMAND);
    EXPECT_EQ(undoState, 0);
    EXPECT_EQ(stepSelBegin, 5);

    cmdMenu = 44;
    // Leaving Command with cmdMenu 44 and a biasSum of 2 resets cmdMenu to 255 and clears the
    // selection as well.
    biasSum = 2;
    tap(PAD_MODE);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(cmdMenu, 255);
    EXPECT_EQ(stepSelBegin, 255) << "a transposition under way ends with its selection";
}

TEST_F(CtrlPads, LeavingSnapshotKeepsOnlyTheMarkedSlots)
{
    ModeSwitch(VM_SNAPSHOT);
    trkSS = 0;
    stackSize[0] = 3;
    sdSSBuf[0][0].notes[0] = 10;
    sdSSBuf[1][0].notes[0] = 11;
    sdSSBuf[2][0].notes[0] = 12;
    // Of three buffered slots for track 0, slot 0 is unmarked; leaving Snapshot writes slots 1 and
    // 2 to sdSS positions 0 and 1 and sets the stack size to 2.
    isKeptSlot[0] = 0;
    isKeptSlot[1] = 1;
    isKeptSlot[2] = 1;
    isSnapShotOpe = 1;
    tap(PAD_MODE);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(stackSize[0], 2);
    EXPECT_EQ(sdSS[0][0][0].notes[0], 11);
    EXPECT_EQ(sdSS[0][1][0].notes[0], 12);
    EXPECT_EQ(isSnapShotOpe, 0);
}
}  // namespace

namespace
{
// The tick thread plays while the message thread starts and stops: every
// note that starts is ended, none is left sounding after the last stop.
TEST_F(CtrlPads, ThreadedStartStopLeavesNoNoteSounding)
{
    for (int s = 0; s < 32; ++s)
    {
        // Track 0 step s sounds 40 + s and track 1 sounds 80 - s; lenDiv 8 makes steps 6 ticks
        // long, so the taps often fall near step starts.
        SetNotes(0, (u8) s, { 40 + s });
        SetNotes(1, (u8) s, { 80 - s });
        sd[0][s].lenDiv = 8;
        sd[1][s].lenDiv = 8;
    }
    // The ticker runs the tick procedure on its own thread while this thread taps Play.
    TickThread ticker;
    for (int i = 0; i < 200; ++i)
    {
        tap(PAD_PLAY);
        // Let a few ticks (sometimes a step or more) run before the next tap.
        const int until = ticker.count() + 1 + (i % 4) * 4;
        while (ticker.count() < until)
            std::this_thread::yield();
    }
    // If playback is still running after the loop, one more tap stops it, so every started note
    // must have been ended.
    if (isPlay == 1)
        tap(PAD_PLAY);
    ticker.stop();

    EXPECT_FALSE(NoteOns(rig.inst()).empty()) << "the ticks played nothing";
    // The map is keyed by channel and note: a note-on with velocity above 0 must not start a note
    // already sounding, and velocity 0 ends it; after the scan, every entry must be false.
    std::map<std::pair<int, int>, bool> sounding;
    for (auto& m : rig.inst())
    {
        // Only 3-byte messages with a 0x9n status take part; anything else is skipped.
        if (m.size() != 3 || (m[0] & 0xF0) != 0x90)
            continue;
        auto key = std::make_pair(m[0] & 0x0F, (int) m[1]);
        if (m[2] > 0)
        {
            EXPECT_FALSE(sounding[key]) << "note " << (int) m[1] << " started twice";
            sounding[key] = true;
        }
        else
        {
            sounding[key] = false;
        }
    }
    for (auto& [key, on] : sounding)
        EXPECT_FALSE(on) << "note " << key.second << " on channel " << key.first << " left sounding";
}
}  // namespace

}  // namespace padrig
