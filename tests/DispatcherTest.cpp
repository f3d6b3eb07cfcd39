// The pad dispatcher: events before start-up, press bookkeeping, routing by
// view mode, the Main-mode top-pad page, and the display refresh and repaint
// request after every event.
#include "DisplayRig.h"

TEST(Dispatcher, PadsBeforeStartUpChangeNothingAndSendNothing)
{
    // isTimerStart is still false here, so every event must be dropped before it touches the press
    // record, the display, the ports or the repaint count.
    LogicRig rig;
    UseController(0);
    SetDispVal();
    // A pending change on pad 10 shows that no refresh ran: otherwise it would have been sent on
    // the controller port.
    dispTopmost[10] = D_RED;  // a pending change that a refresh would send
    ASSERT_FALSE(isTimerStart.load());
    rig.press(10);
    rig.kbNote(60, true);
    rig.longPress(10);
    rig.release(10);
    EXPECT_EQ(isPadOn[10], 0u);
    EXPECT_EQ(padPressTime[10], 0);
    EXPECT_EQ(padOnTime[10], 0u);
    EXPECT_TRUE(rig.ctrl().empty()) << Hex(rig.ctrl());
    EXPECT_EQ(rig.repaints, 0);
    EXPECT_EQ(dispData[10], D_OFF);
    EXPECT_TRUE(rig.drainSynth().empty());
    // The pad is set back to D_TRANS so later tests see no pending change.
    dispTopmost[10] = D_TRANS;
}

TEST(Dispatcher, PressAndReleaseKeepThePressRecord)
{
    DisplayRig rig(0);
    rig.nowMs = 123456;
    rig.press(10);
    EXPECT_EQ(isPadOn[10], 1u);
    // A first press sets padPressTime to 1, stamps padOnTime with nowMs and leaves padOnTimePre at
    // 0.
    EXPECT_EQ(padPressTime[10], 1);
    EXPECT_EQ(padOnTime[10], 123456u);
    EXPECT_EQ(padOnTimePre[10], 0u);
    EXPECT_EQ(rig.repaints, ExpectedRepaints(rig, 0, true));

    // The housekeeping counts the press up and marks the long press.
    padPressTime[10] = 11;
    isPadLp[10] = 1;
    rig.nowMs = 124000;
    int before = rig.repaints;
    rig.clearPorts();
    rig.longPress(10);
    EXPECT_EQ(padOnTime[10], 123456u) << "a long press is not a new press";
    EXPECT_EQ(padPressTime[10], 11);
    EXPECT_EQ(isPadLp[10], 1u);
    EXPECT_EQ(rig.repaints, ExpectedRepaints(rig, before, false)) << "long presses do not ask for a repaint";

    rig.nowMs = 125000;
    before = rig.repaints;
    rig.clearPorts();
    rig.release(10);
    EXPECT_EQ(isPadOn[10], 0u);
    EXPECT_EQ(padPressTime[10], 0);
    EXPECT_EQ(isPadLp[10], 0u);
    // The release moves padOnTime into padOnTimePre and clears the counters and the long-press
    // mark.
    EXPECT_EQ(padOnTimePre[10], 123456u);
    EXPECT_EQ(rig.repaints, ExpectedRepaints(rig, before, true));

    // A second press keeps the first one's time for interval measurements.
    rig.nowMs = 125500;
    rig.press(10);
    EXPECT_EQ(padOnTime[10], 125500u);
    EXPECT_EQ(padOnTimePre[10], 123456u);
    rig.release(10);
    // padOnTimePre keeps 123456 while the second press is held and takes 125500 only on its
    // release.
    EXPECT_EQ(padOnTimePre[10], 125500u);
}

TEST(Dispatcher, ALongPressRequestsNoRepaint)
{
    DisplayRig rig(0);
    // Pads whose long press changes nothing on the grid: only the merge could
    // ask for a repaint, and it has nothing to send.
    for (u8 pad : { (u8) PAD_MODE, (u8) 39 })
    {
        rig.clearPorts();
        rig.repaints = 0;
        rig.longPress(pad);
        EXPECT_TRUE(rig.ctrl().empty()) << (int) pad;
        EXPECT_EQ(rig.repaints, 0) << (int) pad;
    }
}

TEST(Dispatcher, EveryPadIsRecordedInEveryMode)
{
    DisplayRig rig(0);
    for (viewMode_t m : { VM_MAIN, VM_COMMAND, VM_SCALE, VM_PROPERTY, VM_SNAPSHOT })
    {
        viewMode = m;
        for (u8 p : { 0, 31, 32, 63, 64, 71, 73, 79 })
        {
            rig.nowMs += 7;
            // A note of 255 marks a pad event; each listed pad, across the five modes, is recorded
            // on press and cleared on release.
            OpeRoot(p, 255, PAD_ON);
            EXPECT_EQ(isPadOn[p], 1u) << "mode " << m << " pad " << (int) p;
            EXPECT_EQ(padOnTime[p], rig.nowMs);
            OpeRoot(p, 255, PAD_OFF);
            EXPECT_EQ(isPadOn[p], 0u);
        }
    }
    viewMode = VM_MAIN;
}

TEST(Dispatcher, AReleaseWithoutAPressClearsTheRecord)
{
    DisplayRig rig(0);
    // A release with no press before it still moves padOnTime 777 into padOnTimePre and clears the
    // counter and the long-press mark.
    padOnTime[20] = 777;
    padPressTime[20] = 5;
    isPadLp[20] = 1;
    rig.release(20);
    EXPECT_EQ(padOnTimePre[20], 777u);
    EXPECT_EQ(padPressTime[20], 0);
    EXPECT_EQ(isPadLp[20], 0u);
}

TEST(Dispatcher, EveryEventRefreshesTheDisplay)
{
    DisplayRig rig(0);
    dispTopmost[5] = D_GREEN;
    rig.release(75);  // a release of Mode does nothing itself
    // The refresh merges pad 5's green into dispData and sends it as a note-on on pad 5 with
    // velocity 48; amber on pad 6 goes out as 51.
    EXPECT_EQ(rig.ctrl(), (ByteList { B({ 0x90, 5, 48 }) }));
    EXPECT_EQ(dispData[5], D_GREEN);

    rig.clearPorts();
    dispTopmost[6] = D_AMBER;
    rig.longPress(79);
    EXPECT_EQ(rig.ctrl(), (ByteList { B({ 0x90, 6, 51 }) })) << "long presses refresh too";
}

TEST(Dispatcher, EventsWithoutAPadOrNoteAreDroppedAtOnce)
{
    DisplayRig rig(0);
    dispTopmost[5] = D_GREEN;
    // Pad 255 with note 255, pads 80 and 200, note 128 and status 7 are each dropped before any
    // bookkeeping or refresh.
    OpeRoot(255, 255, PAD_ON);
    OpeRoot(80, 255, PAD_ON);
    OpeRoot(200, 255, PAD_OFF);
    OpeRoot(255, 128, PAD_ON);  // not a note
    OpeRoot(10, 255, (padstat_t) 7);  // not an event
    EXPECT_TRUE(rig.ctrl().empty()) << "nothing displayed";
    EXPECT_EQ(rig.repaints, 0);
    EXPECT_EQ(isPadOn[10], 0u);
    EXPECT_EQ(padPressTime[10], 0);
}

TEST(Dispatcher, ExternalKeyboardNotesKeepNoPadRecord)
{
    DisplayRig rig(0);
    rig.kbNote(60, true);
    // A keyboard note sets no isPadOn entry, but its press and its release each ask for a repaint.
    for (int p = 0; p < NUM_PADS; ++p)
        ASSERT_EQ(isPadOn[p], 0u) << p;
    EXPECT_EQ(rig.repaints, ExpectedRepaints(rig, 0, true)) << "a note press asks for a repaint";
    const int before = rig.repaints;
    rig.clearPorts();
    rig.kbNote(60, false);
    EXPECT_EQ(rig.repaints, ExpectedRepaints(rig, before, true));
}

TEST(Dispatcher, ExternalKeyboardNotesOutsideMainModeOnlyRefreshTheDisplay)
{
    for (viewMode_t m : { VM_COMMAND, VM_SCALE, VM_PROPERTY, VM_SNAPSHOT })
    {
        SCOPED_TRACE(m);
        DisplayRig rig(0);
        routingType[0] = 1;
        actvTrk = 0;
        viewMode = m;
        DispByOpe();  // the mode's own picture first
        rig.clearPorts();
        rig.repaints = 0;
        dispTopmost[5] = D_GREEN;
        rig.kbNote(60, true);
        rig.kbNote(60, false);
        EXPECT_EQ(rig.ctrl(), (ByteList { B({ 0x90, 5, 48 }) }));
        EXPECT_TRUE(rig.drainSynth().empty());
        EXPECT_TRUE(rig.inst().empty());
        // Three repaints: the press and the release of the note each ask for one, and the merge
        // that sends pad 5 asks for a third.
        EXPECT_EQ(rig.repaints, 3) << "one for each note, one for the merge that changed pad 5";
        dispTopmost[5] = D_TRANS;
        viewMode = VM_MAIN;
    }
}

TEST(Dispatcher, AnUnknownViewModeRoutesNowhereAndDrawsNothing)
{
    DisplayRig rig(0);
    // Mode 6 is none of the five modes used here: the press is still recorded, as padOnTimePre
    // shows after the release, but nothing is drawn.
    viewMode = (viewMode_t) 6;
    rig.press(10);
    rig.kbNote(61, true);
    rig.release(10);
    EXPECT_EQ(padOnTimePre[10], rig.nowMs);
    EXPECT_TRUE(rig.ctrl().empty());
    viewMode = VM_MAIN;
}

// ---------------------------------------------------------------------------
// Top-pad page in Main mode
// ---------------------------------------------------------------------------

struct PageCase
{
    const char* what;
    // Values written into isStepHold, stepPhase and isTPMLock before the event; before and after
    // are topPadPage on the way in and the value expected on the way out.
    u8 hold;
    u32 phase;
    u8 lock;
    u32 before;
    u32 after;
};

TEST(Dispatcher, TheTopPadPageFollowsTheStepPhaseInMainMode)
{
    // Phase 0 and phase 3 give page 0, phase 2 gives 1, phase 1 gives 2 or keeps the current page
    // when locked, and a held step gives 3 whether locked or not.
    const std::vector<PageCase> cases = {
        { "idle", 0, 0, 0, 2, 0 },
        { "Shift held, nothing selected", 0, 2, 0, 0, 1 },
        { "steps selected", 0, 1, 0, 0, 2 },
        { "steps selected, length page locked", 0, 1, 1, 0, 0 },
        { "steps selected, length page locked (kept)", 0, 1, 1, 3, 3 },
        { "step held by Shift", 1, 1, 0, 0, 3 },
        { "step held by Shift, locked", 1, 1, 1, 0, 3 },
        { "keyboard play", 0, 3, 0, 1, 0 },
    };
    DisplayRig rig(0);
    for (auto& k : cases)
    {
        isStepHold = k.hold;
        stepPhase = k.phase;
        isTPMLock = k.lock;
        topPadPage = k.before;
        // A long press of Mode changes nothing by itself, so any change of page comes from the
        // dispatcher's own refresh.
        rig.longPress(75);  // an event that changes nothing by itself
        EXPECT_EQ(topPadPage, k.after) << k.what;
    }
    isStepHold = 0;
    stepPhase = 0;
    isTPMLock = 0;
}

TEST(Dispatcher, TheTopPadPageIsLeftAloneOutsideMainMode)
{
    DisplayRig rig(0);
    for (viewMode_t m : { VM_COMMAND, VM_SCALE, VM_PROPERTY, VM_SNAPSHOT })
    {
        viewMode = m;
        // Outside Main, stepPhase 2, which gives page 1 in Main, must leave the page at 0.
        stepPhase = 2;
        topPadPage = 0;
        rig.release(75);
        EXPECT_EQ(topPadPage, 0u) << m;
    }
    stepPhase = 0;
    viewMode = VM_MAIN;
}

// ---------------------------------------------------------------------------
// Command mode rules of the dispatcher
// ---------------------------------------------------------------------------

TEST(Dispatcher, WithACommandSelectedStepPadPressesAreDropped)
{
    DisplayRig rig(0);
    viewMode = VM_COMMAND;
    // With command 43 chosen, a step-pad press is recorded but leaves the selection 2..4 as it
    // was, and a long press does the same.
    cmdMenu = 43;  // Reverse
    stepSelBegin = 2;
    stepSelEnd = 4;
    stepPhase = 0;
    rig.press(10);
    EXPECT_EQ(stepSelBegin, 2);
    EXPECT_EQ(stepSelEnd, 4);
    EXPECT_EQ(isPadOn[10], 1u) << "the press is still recorded";
    rig.longPress(10);
    EXPECT_EQ(stepSelBegin, 2);
    rig.release(10);
    EXPECT_EQ(isPadOn[10], 0u);
    cmdMenu = 255;
    viewMode = VM_MAIN;
}

TEST(Dispatcher, WithACommandSelectedTheLoopPadIsNotAControlPad)
{
    DisplayRig rig(0);
    viewMode = VM_COMMAND;
    // With command 63 chosen, Loop is not handled as a control pad: no loop is made from 4..7 and
    // the selection stays, yet the press record is still cleared on release.
    cmdMenu = 63;
    actvTrk = 0;
    td[0].blocks = 1;
    td[0].loopOn = 0;
    td[0].loopBegin = 255;
    stepSelBegin = 4;
    stepSelEnd = 7;
    rig.press(PAD_LOOP);
    rig.release(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0) << "no loop was set from the selection";
    EXPECT_EQ(stepSelBegin, 4);
    EXPECT_EQ(isPadOn[PAD_LOOP], 0u);
    cmdMenu = 255;
    viewMode = VM_MAIN;
}
