// Gestures cut short from outside: a focus loss, a controller type change, a
// port that goes away, a script taking an input, a mode switch. A cut ends
// what the press started and commits nothing only a completed release
// commits; the press's own release, when it comes, does nothing. Each case is
// played on a Launchpad MK1 through the virtual ports and read back from the
// notes the instrument port received.
#include "PadRig.h"
#include "DisplayRig.h"
#include "ScriptTestSupport.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include "settings/SettingWindow.h"

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
juce::MidiMessage PadMessage(u8 pad, bool on)
{
    if (pad >= 64 && pad <= 71)
        return juce::MidiMessage(0xB0, 104 + pad - 64, on ? 127 : 0);
    return juce::MidiMessage(0x90, Note(pad), on ? 127 : 0);
}

// The ways a cut reaches the logic.
enum class Cut
{
    FocusLoss,              // the main window loses the keyboard focus
    ControllerType,         // the Controller page switches MK1 to APC mini
    ControllerUnplugged,    // the controller's input device vanishes
    ControllerDisconnected, // "( Disconnect )" on the controller input
    ControllerSwitched,     // another device for the controller input
    KeyboardUnplugged,      // the external keyboard's device vanishes
    KeyboardDisconnected,   // "( Disconnect )" on the external keyboard input
};

const char* CutName(Cut c)
{
    switch (c)
    {
        case Cut::FocusLoss: return "FocusLoss";
        case Cut::ControllerType: return "ControllerType";
        case Cut::ControllerUnplugged: return "ControllerUnplugged";
        case Cut::ControllerDisconnected: return "ControllerDisconnected";
        case Cut::ControllerSwitched: return "ControllerSwitched";
        case Cut::KeyboardUnplugged: return "KeyboardUnplugged";
        case Cut::KeyboardDisconnected: return "KeyboardDisconnected";
    }
    return "?";
}

class CutTest : public PadTest
{
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        pckeyCode.clear();
        MakePckeyMap();
    }

    void TearDown() override
    {
        seams().isKeyDown = nullptr;
        UseController(0);
        PadTest::TearDown();
    }

    // A pad pressed or released on the controller, dispatched at once.
    void ctrl(u8 pad, bool on)
    {
        queue(pad, on);
        rig.midiDev->handleAsyncUpdate();
    }
    // ... only queued by the input port, not yet dispatched.
    void queue(u8 pad, bool on) { ASSERT_TRUE(rig.midi->inject(CTRL_IN, PadMessage(pad, on))); }
    void extKey(u8 note, bool on)
    {
        ASSERT_TRUE(rig.midi->inject(KB_IN, juce::MidiMessage(0x90, note, on ? 100 : 0)));
        rig.midiDev->handleAsyncUpdate();
    }

    void cut(Cut c)
    {
        auto& dev = *rig.midiDev;
        switch (c)
        {
            case Cut::FocusLoss:
                RouteFocusLoss(nullptr);
                break;
            case Cut::ControllerType:
            {
                ControllerPageContents page;
                page.ctrlType.setSelectedId(3 + 1, juce::sendNotificationSync);
                break;
            }
            case Cut::ControllerUnplugged:
                rig.midi->removeInput(CTRL_IN);
                dev.poll();
                break;
            case Cut::ControllerDisconnected:
                dev.selectDevice(dev.midiInCtrl, true, "");
                break;
            case Cut::ControllerSwitched:
                rig.midi->addInput("Ctrl In 2");
                dev.poll();
                dev.selectDevice(dev.midiInCtrl, true, "Ctrl In 2");
                break;
            case Cut::KeyboardUnplugged:
                rig.midi->removeInput(KB_IN);
                dev.poll();
                break;
            case Cut::KeyboardDisconnected:
                dev.selectDevice(dev.midiInExtKb, true, "");
                break;
        }
        // Whatever the port still delivers reaches the logic now.
        dev.handleAsyncUpdate();
    }

    // The late release of a pad the cut let go, where a port still delivers it.
    void lateRelease(Cut c, u8 pad)
    {
        if (c == Cut::FocusLoss || c == Cut::ControllerType)
            ctrl(pad, false);
    }

    void expectNothingSounds()
    {
        const ByteList inst = rig.inst();
        EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
    }
};

// ---------------------------------------------------------------------------
// A held execute or quick-action pad cut short runs nothing.

struct ExecCase
{
    const char* name;
    void (*enter)(LogicRig&);   // with the pad to hold then
    u8 pad;
};

struct ExecCutCase
{
    ExecCase gesture;
    Cut how;
};

class ExecutePadCut : public CutTest, public testing::WithParamInterface<ExecCutCase>
{
protected:
    void SetUp() override
    {
        CutTest::SetUp();
        propMenu = 47;
        songProp = trkProp = stepProp = 255;
    }
    void TearDown() override
    {
        isQuickCmd = 0;     // a setting: the quick-delete case must not leave it on
        CutTest::TearDown();
    }
};

TEST_P(ExecutePadCut, RunsNothing)
{
    const ExecCutCase& c = GetParam();
    const juce::File folder = seams().settingsFolder();
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    SetNotes(0, 3, { 64 });
    SetNotes(2, 7, { 77 });
    ASSERT_TRUE(WriteSequenceFile(folder));
    SetNotes(2, 7, { 40 });     // an edit since the file was saved

    c.gesture.enter(rig);
    ctrl(c.gesture.pad, true);
    cut(c.how);
    lateRelease(c.how, c.gesture.pad);
    ServiceSequenceRequests();

    EXPECT_EQ(sd[0][3].notes[0], 64) << "the selected step was deleted";
    EXPECT_EQ(sd[2][7].notes[0], 40) << "the sequence was cleared or reloaded";
    EXPECT_EQ(isPadOn[c.gesture.pad], 0u);
    expectNothingSounds();
}

void EnterClear(LogicRig& r)
{
    r.tap(PAD_MODE);    // Property, General menu
    r.tap(42);          // "Clear Sequence Data"
}

void EnterResume(LogicRig& r)
{
    r.tap(PAD_MODE);
    r.tap(50);          // "Resume Sequence Data"
}

void EnterQuickDelete(LogicRig& r)
{
    isQuickCmd = 1;
    r.press(3);
    r.tap(PAD_MODE);    // Command with step 3 selected
    r.release(3);
}

const ExecCase EXEC_GESTURES[] = {
    { "Clear", EnterClear, 56 },
    { "Resume", EnterResume, 56 },
    { "QuickDelete", EnterQuickDelete, 63 },
};

std::vector<ExecCutCase> ExecCutCases()
{
    std::vector<ExecCutCase> out;
    for (const auto& g : EXEC_GESTURES)
        for (Cut how : { Cut::FocusLoss, Cut::ControllerType, Cut::ControllerUnplugged, Cut::ControllerDisconnected,
                         Cut::ControllerSwitched })
            out.push_back({ g, how });
    return out;
}

INSTANTIATE_TEST_SUITE_P(GestureCut, ExecutePadCut, testing::ValuesIn(ExecCutCases()),
                         [](const testing::TestParamInfo<ExecCutCase>& i) {
                             return std::string(i.param.gesture.name) + "_" + CutName(i.param.how);
                         });

// ---------------------------------------------------------------------------
// The controller's input goes away while a pad is held: the pad is let go,
// its note ends, a held Shift ends its phase. A release still queued when the
// port is switched is lost with the port, and the pad is let go all the same.

struct PortLossCase
{
    const char* name;
    Cut how;
    bool queuedRelease;
};

class ControllerPortLoss : public CutTest, public testing::WithParamInterface<PortLossCase>
{
};

TEST_P(ControllerPortLoss, LetsGoOfTheKeyAndShift)
{
    const PortLossCase& c = GetParam();
    for (u8 pad : { (u8) KEY2PAD[0], (u8) PAD_SHIFT })
    {
        SCOPED_TRACE(pad);
        ctrl(pad, true);
        if (pad == KEY2PAD[0])
        {
            ASSERT_FALSE(NoteOns(rig.inst()).empty()) << "the key sounded nothing";
        }
        if (c.queuedRelease)
            queue(pad, false);
        cut(c.how);
        EXPECT_EQ(isPadOn[pad], 0u);
        EXPECT_EQ(stepPhase, 0u);
        expectNothingSounds();
        // Back to a controller for the next pad.
        rig.midi->addInput(CTRL_IN);
        rig.midiDev->poll();
        rig.midiDev->selectDevice(rig.midiDev->midiInCtrl, true, CTRL_IN);
    }
    // A step pad moves no play position: Shift is not held any more.
    ctrl(9, true);
    EXPECT_EQ(nextStep[0], 0);
    ctrl(9, false);
}

INSTANTIATE_TEST_SUITE_P(GestureCut, ControllerPortLoss,
                         testing::Values(PortLossCase { "Unplugged", Cut::ControllerUnplugged, false },
                                         PortLossCase { "Disconnected", Cut::ControllerDisconnected, false },
                                         PortLossCase { "SwitchedWithTheReleaseQueued", Cut::ControllerSwitched, true },
                                         PortLossCase { "UnpluggedWithTheReleaseQueued", Cut::ControllerUnplugged, true }),
                         [](const testing::TestParamInfo<PortLossCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Pads held on the MK1 when the Controller page picks the APC mini: the type
// change lets them go, and their MK1 releases (note-ons of velocity 0, which
// the APC mini's map reads as presses) press nothing afterwards.

struct LateReleaseCase
{
    const char* name;
    u8 pad;             // the MK1 pad held; its note is another pad on the APC
};

class TypeChangeLateRelease : public CutTest, public testing::WithParamInterface<LateReleaseCase>
{
};

TEST_P(TypeChangeLateRelease, PressesNothingUnderTheNewType)
{
    fpIdx[2] = FP_MUTE;
    InitFuncPad();
    const u8 pad = GetParam().pad;
    ctrl(pad, true);
    cut(Cut::ControllerType);
    ctrl(pad, false);
    for (int p = 0; p < NUM_PADS; ++p)
    {
        EXPECT_EQ(isPadOn[p], 0u) << "pad " << p << " held";
        EXPECT_EQ(padHeldBy[p], 0) << "pad " << p << " held";
    }
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(isPlay, 0);
    EXPECT_EQ(isMute, 0);
    expectNothingSounds();
    // The controller's input starts afresh: an APC mini press and release of
    // that note is a gesture of its own.
    ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(0x90, Note(pad), 127)));
    ASSERT_TRUE(rig.midi->inject(CTRL_IN, juce::MidiMessage(0x80, Note(pad), 127)));
    rig.midiDev->handleAsyncUpdate();
    for (int p = 0; p < NUM_PADS; ++p)
        EXPECT_EQ(isPadOn[p], 0u) << "pad " << p << " held";
    expectNothingSounds();
}

INSTANTIATE_TEST_SUITE_P(GestureCut, TypeChangeLateRelease,
                         testing::Values(LateReleaseCase { "OnAKey", 8 },         // APC pad 40
                                         LateReleaseCase { "OnPlay", 42 },        // APC Play
                                         LateReleaseCase { "OnShift", 43 },       // APC Shift
                                         LateReleaseCase { "OnAMutePad", PAD_F1 + 1 }), // APC F3
                         [](const testing::TestParamInfo<LateReleaseCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The release of an MK1 pad that arrives after the Controller page chose the
// APC mini, whichever map its press met: read by the MK1's map, still queued
// when the type changed, or given to the script while the controller was
// "JavaScript-Controlled". The APC mini's map would read the release (a
// note-on of velocity 0) as a press; it must press nothing.

enum class PressShape
{
    ReadByTheMap,           // read by the MK1's map, then the change
    ReadThenTheScripts,     // read by the MK1's map, then the script's type, then the APC's
    QueuedAtTheChange,      // not yet dispatched when the type changed
    GivenToTheScript,       // pressed while the script had the controller
};

struct PressShapeCase
{
    const char* name;
    PressShape shape;
    u8 pad;                 // the MK1 pad; its note is another pad on the APC
};

class TypeChangeAfterPress : public CutTest, public testing::WithParamInterface<PressShapeCase>
{
protected:
    void chooseType(u32 type)
    {
        ControllerPageContents page;
        page.ctrlType.setSelectedId((int) type + 1, juce::sendNotificationSync);
        // What the port delivered meanwhile reaches the logic now.
        rig.midiDev->handleAsyncUpdate();
    }
};

TEST_P(TypeChangeAfterPress, LeavesNothingHeldOrSounding)
{
    const PressShapeCase& c = GetParam();
    for (u8 s = 0; s < 32; ++s)
        SetNotes(0, (int) s, { 60 + s % 12 });
    regEvents = regEvents.load() | E_MIDIIN_CTRL;
    const std::vector<stepData_t> before(std::begin(sd[0]), std::end(sd[0]));
    switch (c.shape)
    {
        case PressShape::ReadByTheMap:
            ctrl(c.pad, true);
            chooseType(3);
            break;
        case PressShape::ReadThenTheScripts:
            ctrl(c.pad, true);
            chooseType(5);
            chooseType(3);
            break;
        case PressShape::QueuedAtTheChange:
            queue(c.pad, true);
            chooseType(3);
            break;
        case PressShape::GivenToTheScript:
            chooseType(5);
            ctrl(c.pad, true);
            ASSERT_FALSE(rig.events.empty()) << "the script got no press";
            chooseType(3);
            break;
    }
    ctrl(c.pad, false);
    for (int p = 0; p < NUM_PADS; ++p)
    {
        EXPECT_EQ(isPadOn[p], 0u) << "pad " << p << " held";
        EXPECT_EQ(padHeldBy[p], 0) << "pad " << p << " held";
    }
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, NONE);
    std::string why;
    EXPECT_TRUE(HeldInputAtRest(&why)) << "not at rest: " << why;
    for (u8 s = 0; s < 32; ++s)
        EXPECT_EQ(std::memcmp(&sd[0][s], &before[s], sizeof(stepData_t)), 0) << "step " << (int) s << " changed";
    expectNothingSounds();
}

INSTANTIATE_TEST_SUITE_P(
    GestureCut, TypeChangeAfterPress,
    testing::Values(PressShapeCase { "ReadByTheMapOnAStep", PressShape::ReadByTheMap, 28 },
                    PressShapeCase { "ReadThenTheScriptsTypeOnAStep", PressShape::ReadThenTheScripts, 28 },
                    PressShapeCase { "QueuedAtTheChangeOnAKey", PressShape::QueuedAtTheChange, 9 },    // APC key 41
                    PressShapeCase { "QueuedAtTheChangeOnAStep", PressShape::QueuedAtTheChange, 28 },  // APC step 12
                    PressShapeCase { "GivenToTheScriptOnAKey", PressShape::GivenToTheScript, 9 },
                    PressShapeCase { "GivenToTheScriptOnAStep", PressShape::GivenToTheScript, 28 }),
    [](const testing::TestParamInfo<PressShapeCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A range selection under way when a cut comes: the cut ends the selection
// its presses started, so the Loop pad finds nothing to make a loop of.

class RangeSelectionCut : public CutTest, public testing::WithParamInterface<Cut>
{
};

TEST_P(RangeSelectionCut, EndsTheRange)
{
    const Cut how = GetParam();
    SetNotes(0, 3, { 63 });
    ctrl(3, true);
    ctrl(7, true);
    ASSERT_EQ(stepSelEnd, 7);
    cut(how);
    lateRelease(how, 7);
    lateRelease(how, 3);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, NONE);
    EXPECT_EQ(stepSelEnd, NONE);
    tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0);
    EXPECT_EQ(beginStep[0], 0);
    expectNothingSounds();
}

INSTANTIATE_TEST_SUITE_P(GestureCut, RangeSelectionCut,
                         testing::Values(Cut::FocusLoss, Cut::ControllerType, Cut::ControllerUnplugged),
                         [](const testing::TestParamInfo<Cut>& i) { return std::string(CutName(i.param)); });

// ---------------------------------------------------------------------------
// The external keyboard goes away while a key is held: its note ends.

class KeyboardPortLoss : public CutTest, public testing::WithParamInterface<Cut>
{
};

TEST_P(KeyboardPortLoss, EndsTheHeldNote)
{
    extKey(60, true);
    ASSERT_EQ(NoteOns(rig.inst()), (std::vector<int> { 60 }));
    cut(GetParam());
    EXPECT_EQ(isNotePlayedByKey[60], 0u);
    EXPECT_EQ(stepPhase, 0u);
    expectNothingSounds();
}

INSTANTIATE_TEST_SUITE_P(GestureCut, KeyboardPortLoss, testing::Values(Cut::KeyboardUnplugged, Cut::KeyboardDisconnected),
                         [](const testing::TestParamInfo<Cut>& i) { return std::string(CutName(i.param)); });

// A script that registers the external keyboard's MIDI takes the keyboard:
// the key held before is let go, and its note-off, which now goes to the
// script, leaves nothing behind.
TEST(GestureCutScript, TakingTheExternalKeyboardEndsTheHeldNote)
{
    ScriptRig rig;
    ASSERT_TRUE(rig.midi->inject(KB_IN, juce::MidiMessage(0x90, 60, 100)));
    rig.midiDev->handleAsyncUpdate();
    ASSERT_EQ(NoteOns(rig.inst()), (std::vector<int> { 60 }));
    rig.exec("zelto.regEvents = E_MIDIIN_EXT;");
    ASSERT_NE(regEvents.load() & E_MIDIIN_EXT, 0u);
    ASSERT_TRUE(rig.midi->inject(KB_IN, juce::MidiMessage(0x90, 60, 0)));
    rig.midiDev->handleAsyncUpdate();
    EXPECT_EQ(isNotePlayedByKey[60], 0u);
    EXPECT_EQ(stepPhase, 0u);
    const ByteList inst = rig.inst();
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
}

// ---------------------------------------------------------------------------
// An arrow key (an alternative step pad) held when the window loses the
// focus: the step's audition ends, and so does the edit.

class ArrowKeyAtFocusLoss : public CutTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(ArrowKeyAtFocusLoss, EndsTheStepEdit)
{
    SetNotes(0, 0, { 64 });
    const int code = pckeyCode.at(GetParam());
    bool down = true;
    seams().isKeyDown = [&](int k) { return down && k == code; };
    OpePCKey();
    ASSERT_EQ(stepPhase, 1u);
    ASSERT_FALSE(NoteOns(rig.inst()).empty()) << "the step sounded nothing";
    RouteFocusLoss(nullptr);
    EXPECT_EQ(stepPhase, 0u);
    expectNothingSounds();
    down = false;
    OpePCKey();     // the key's release, seen later, ends nothing else
    EXPECT_EQ(stepPhase, 0u);
    seams().isKeyDown = nullptr;
}

INSTANTIATE_TEST_SUITE_P(GestureCut, ArrowKeyAtFocusLoss, testing::Values("LFT", "RGT"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// ---------------------------------------------------------------------------
// The trial paste: F4 ("Clipboard 1") held with steps 0..1 copied, step 8
// pressed shows the paste at 8..9.

class TrialPasteCut : public CutTest
{
protected:
    stepData_t before[MAX_STEPS];

    void SetUp() override
    {
        CutTest::SetUp();
        SetNotes(0, 0, { 60 });
        SetNotes(0, 1, { 62 });
        SetNotes(0, 8, { 70 });
        for (int s = 0; s < MAX_STEPS; ++s)
            before[s] = sd[0][s];
        press(0);
        press(1);
        release(1);
        release(0);     // steps 0..1 stay selected
        ASSERT_EQ(stepSelEnd, 1);
    }

    void holdTrial()
    {
        ctrl(PAD_F1 + 3, true);     // copies, then waits for the paste step
        ctrl(8, true);
        ASSERT_EQ(sd[0][8].notes[0], 60) << "no trial paste shown";
        ASSERT_EQ(sd[0][9].notes[0], 62);
    }

    bool same(int s) const { return std::memcmp(&sd[0][s], &before[s], sizeof(stepData_t)) == 0; }
};

// Taking the trial back puts back only what it wrote: an edit a script made
// meanwhile, inside or outside the pasted steps, stays.
TEST_F(TrialPasteCut, TakingItBackKeepsEditsMadeMeanwhile)
{
    holdTrial();
    const std::vector<int> outside { 50 }, inside { 71 };
    ScriptStepNotes(0, 20, &outside);
    ScriptStepNotes(0, 9, &inside);
    ctrl(8, false);             // the trial is taken back
    EXPECT_EQ(sd[0][8].notes[0], 70);
    EXPECT_EQ(sd[0][9].notes[0], 71) << "the script's edit was lost";
    EXPECT_EQ(sd[0][20].notes[0], 50) << "the script's edit was lost";
    ctrl(PAD_F1 + 3, false);
}

// A cut while the trial is pending takes it back, whatever the cut.
class TrialPasteCutBy : public TrialPasteCut, public testing::WithParamInterface<Cut>
{
};

TEST_P(TrialPasteCutBy, TakesTheTrialBack)
{
    holdTrial();
    cut(GetParam());
    lateRelease(GetParam(), 8);
    lateRelease(GetParam(), PAD_F1 + 3);
    for (int s = 0; s < 32; ++s)
        EXPECT_TRUE(same(s)) << "step " << s;
    EXPECT_EQ(CmdClipBoardState::isPasteMode, 0);
}

INSTANTIATE_TEST_SUITE_P(GestureCut, TrialPasteCutBy,
                         testing::Values(Cut::FocusLoss, Cut::ControllerType, Cut::ControllerUnplugged),
                         [](const testing::TestParamInfo<Cut>& i) { return std::string(CutName(i.param)); });

TEST_F(TrialPasteCut, TheModePadTakesTheTrialBack)
{
    holdTrial();
    ctrl(PAD_MODE, true);       // Property
    ctrl(PAD_MODE, false);
    ASSERT_EQ(viewMode, VM_PROPERTY);
    ctrl(8, false);
    ctrl(PAD_F1 + 3, false);
    for (int s = 0; s < 32; ++s)
        EXPECT_TRUE(same(s)) << "step " << s;
}

// ---------------------------------------------------------------------------
// A step pad held into Property mode: Property never took its press, so its
// long presses do not edit the step the "MUTE/TIE Status" item would.
TEST_F(CutTest, StepHeldIntoPropertyIsNoLongPressThere)
{
    propMenu = 47;
    songProp = trkProp = stepProp = 255;
    SetNotes(0, 9, { 69 });
    tap(PAD_MODE);
    tap(63);
    tap(54);            // "MUTE/TIE Status"
    tap(PAD_MODE);      // Main
    press(PAD_SHIFT);
    press(9);           // moves the play position
    release(PAD_SHIFT);
    tap(PAD_MODE);      // Property, step 9 still held
    ASSERT_EQ(viewMode, VM_PROPERTY);
    for (int i = 0; i < 20; ++i)
        Polling100ms(); // a second and more: long presses
    EXPECT_EQ(GetStepState(0, 9), ST_ON);
    release(9);
    EXPECT_EQ(GetStepState(0, 9), ST_ON);
}

// ---------------------------------------------------------------------------
// A press the alternative step pads or a second source refuse: step 9 is held
// and selected, another input taps; its release does not end step 9's edit.

struct RefusedTap
{
    const char* name;
    void (*tap)(CutTest&, LogicRig&);
};

class RefusedPressOverAHeldStep : public CutTest, public testing::WithParamInterface<RefusedTap>
{
};

TEST_P(RefusedPressOverAHeldStep, LeavesTheStepSelected)
{
    SetNotes(0, 9, { 69 });
    fpIdx[0] = FP_STAY;
    fpIdx[1] = FP_PROCEED;
    InitFuncPad();
    press(9);
    ASSERT_EQ(stepPhase, 1u);
    GetParam().tap(*this, rig);
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(stepSelBegin, 9);
    EXPECT_EQ(isFpPad[0] + isFpPad[1], 0u) << "a refused function pad lit";
    release(9);
    EXPECT_EQ(stepPhase, 0u);
    expectNothingSounds();
    seams().isKeyDown = nullptr;
}

void TapKey(const char* caption)
{
    const int code = pckeyCode.at(caption);
    seams().isKeyDown = [code](int k) { return k == code; };
    OpePCKey();
    seams().isKeyDown = [](int) { return false; };
    OpePCKey();
}

INSTANTIATE_TEST_SUITE_P(
    GestureCut, RefusedPressOverAHeldStep,
    testing::Values(RefusedTap { "LeftArrow", [](CutTest&, LogicRig&) { TapKey("LFT"); } },
                    RefusedTap { "RightArrow", [](CutTest&, LogicRig&) { TapKey("RGT"); } },
                    RefusedTap { "StayPad", [](CutTest&, LogicRig& r) { r.tap(PAD_F1); } },
                    RefusedTap { "ProceedPad", [](CutTest&, LogicRig& r) { r.tap(PAD_F1 + 1); } },
                    RefusedTap { "ComputerKeyOfTheSamePad",
                                 [](CutTest&, LogicRig&) {
                                     pckey32mode = 1;   // the 32 keys drive the step pads
                                     TapKey(keyName32[9].toRawUTF8());
                                 } }),
    [](const testing::TestParamInfo<RefusedTap>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Another track's display following its playback into its next block leaves
// the active track's held key sounding.
TEST_F(CutTest, AnotherTracksBlockFollowKeepsTheHeldKeySounding)
{
    td[1].blocks = 2;
    SetPlayRange(1);
    tap(PAD_PLAY);
    press(KEY2PAD[0]);
    const int note = key2note[0][0];
    for (int i = 0; i < 4000 && actvBlk[1] == 0; ++i)
        rig.ticks(1);
    ASSERT_EQ(actvBlk[1], 1) << "track 2 never reached its second block";
    const auto sounding = Sounding(rig.inst());
    bool keySounds = false;
    for (const auto& [key, on] : sounding)
        keySounds = keySounds || (key.second == note && on);
    EXPECT_TRUE(keySounds) << "the held key's note was ended: " << Hex(rig.inst());
    release(KEY2PAD[0]);
    tap(PAD_PLAY);
    expectNothingSounds();
}
}  // namespace

}  // namespace padrig
