// The dispatcher's routing seen through the handlers it reaches: step pads,
// keyboard notes and the Loop pad, in Main and Command mode.
#include "DisplayRig.h"

namespace
{
// Counts 3-byte note-ons of one note number on any channel with velocity above 0; the
// velocity-zero note-ons that end notes are not counted.
int CountNoteOns(const ByteList& list, int note)
{
    int n = 0;
    for (auto& m : list)
        n += m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == note && m[2] > 0;
    return n;
}
}  // namespace

TEST(DispatcherRouting, AStepPadPressInMainModeSelectsTheStep)
{
    DisplayRig rig(0);
    rig.press(10);
    EXPECT_EQ(stepSelBegin, 10);
    EXPECT_EQ(stepPhase, 1u);
    // Once steps are selected, the top-pad page becomes 2, unless isTPMLock is set, in which case
    // it stays at 0.
    EXPECT_EQ(topPadPage, isTPMLock ? 0u : 2u) << "steps selected: the length page";
    rig.release(10);
}

TEST(DispatcherRouting, ExternalKeyboardNotesPlayOnlyInMainMode)
{
    DisplayRig rig(0);
    // With routing type 1, keyboard notes on track 0 reach the rig's synth, so Main mode drains
    // one note-on for 60 while the four other modes drain none for 62.
    routingType[0] = 1;  // "Test Sound"
    actvTrk = 0;
    rig.drainSynth();
    rig.kbNote(60, true);
    rig.kbNote(60, false);
    EXPECT_EQ(CountNoteOns(rig.drainSynth(), 60), 1);

    for (viewMode_t m : { VM_COMMAND, VM_SCALE, VM_PROPERTY, VM_SNAPSHOT })
    {
        viewMode = m;
        rig.kbNote(62, true);
        rig.kbNote(62, false);
        EXPECT_EQ(CountNoteOns(rig.drainSynth(), 62), 0) << "mode " << m;
    }
    viewMode = VM_MAIN;
}

TEST(DispatcherRouting, InCommandModeWithoutACommandStepPadsSelect)
{
    DisplayRig rig(0);
    viewMode = VM_COMMAND;
    // With cmdMenu at 255 (no command chosen), a step pad in Command mode selects as in Main.
    cmdMenu = 255;
    rig.press(12);
    EXPECT_EQ(stepSelBegin, 12);
    rig.release(12);
    viewMode = VM_MAIN;
}

TEST(DispatcherRouting, InCommandModeTheLoopPadSetsTheLoopOnlyWithoutACommand)
{
    DisplayRig rig(0);
    actvTrk = 0;
    td[0].blocks = 1;
    td[0].loopOn = 0;
    td[0].loopBegin = 255;
    viewMode = VM_COMMAND;

    // With cmdMenu 63 chosen over the selection 4..7, Loop sets no loop; after cmdMenu returns to
    // 255, the same tap makes the loop 4..7.
    cmdMenu = 63;
    stepSelBegin = 4;
    stepSelEnd = 7;
    stepPhase = 0;
    rig.tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0);

    cmdMenu = 255;
    rig.tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 1);
    EXPECT_EQ(td[0].loopBegin, 4);
    EXPECT_EQ(td[0].loopEnd, 7);
    viewMode = VM_MAIN;
}
