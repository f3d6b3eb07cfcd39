// Gestures cut short: what a gesture set must not outlive it. Each case is
// played pad by pad on a Launchpad MK1 and read back from the LEDs and notes
// the ports received.
#include "PadRig.h"
#include "app/ControllerScreen.h"
#include "app/MainComponent.h"
#include "platform/PlatformIF.h"
#include <set>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
using GestureFaults = PadTest;

// A top pad let go before the step pad it was held with: the lock that kept
// the top pads on their track page must go with the last step pad, or the
// next selection's length pads act as track pads.
TEST_F(GestureFaults, TopPadLockEndsWithTheLastStepRelease)
{
    press(64);
    press(3);
    release(64);
    release(3);
    press(5);
    rig.clearPorts();
    tap(65);        // "Lg2" on the new selection
    EXPECT_EQ(actvTrk, 0);
    EXPECT_EQ(sd[0][5].lenMul, 2);
    EXPECT_EQ(LastLed(rig.ctrl(), 65), Led(65, GREEN)) << Hex(rig.ctrl());
    release(5);
}

// The length page kept by a held block pad after the steps were let go: a
// step pressed again takes the selection back, so the block pad's release
// leaves it to that step, whose release ends its audition.
TEST_F(GestureFaults, StepPressedDuringASuspendedLengthPageEndsItsAudition)
{
    for (u8 s : { 3, 5 })
        SetNotes(0, s, { 60 + s });
    press(68);
    press(3);
    release(3);     // the length page waits for the block pad
    press(5);       // step 5 sounds
    release(68);
    EXPECT_EQ(stepPhase, 1u) << "the held step lost its selection";
    release(5);
    const ByteList inst = rig.inst();
    EXPECT_FALSE(NoteOns(inst).empty());
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
    EXPECT_EQ(stepPhase, 0u);
}

// Note entry on a selection whose edit ended by pad 39 instead of its release:
// the next range selection stays selected after its pads are let go.
TEST_F(GestureFaults, NoteEntryOfAnEarlierSelectionDoesNotClearTheNextRange)
{
    press(3);
    tap(KEY2PAD[0]);            // note entry into step 3
    tap(39);                    // ends the edit; the selection bounds stay
    release(3);
    press(5);
    press(9);
    release(9);
    rig.clearPorts();
    release(5);
    EXPECT_EQ(stepSelBegin, 5);
    EXPECT_EQ(stepSelEnd, 9);
    for (int p = 5; p <= 9; ++p)
        EXPECT_NE(LastLed(rig.ctrl(), p), Led(p, OFF)) << "step " << p << " " << Hex(rig.ctrl());
}

// An unequal range leaves the top row's "lengths differ" flag: the next single
// step's length press must cycle its divisor (1 -> 1/2), not reset it.
TEST_F(GestureFaults, UnequalRangeDoesNotEatTheNextLengthPress)
{
    sd[0][4].lenMul = 2;
    press(3);
    press(5);                   // 3..5: lengths 1, 2, 1
    release(5);
    release(3);
    press(10);
    rig.clearPorts();
    tap(64);                    // "Lg1" on a step of length 1
    EXPECT_EQ(sd[0][10].lenMul, 1);
    EXPECT_EQ(sd[0][10].lenDiv, 2);
    const ByteList top = LedsOf(rig.ctrl(), 64, 71);
    EXPECT_EQ(LastLed(top, 70), Led(70, AMBER)) << Hex(top);
    EXPECT_EQ(LastLed(top, 71), Led(71, AMBER)) << Hex(top);
    release(10);
}

// A track change in the middle of a range selection: the keyboard pads show
// the played keys again afterwards, not a length display.
TEST_F(GestureFaults, TrackChangeDuringARangeEndsTheLengthDisplay)
{
    press(64);                  // keeps the top pads on the track page
    press(3);
    press(9);                   // a range: the keyboard shows lengths
    press(65);                  // track 2
    release(65);
    release(9);
    release(3);
    release(64);
    EXPECT_EQ(actvTrk, 1);
    rig.clearPorts();
    press(KEY2PAD[0]);
    const Bytes lit = LastLed(rig.ctrl(), KEY2PAD[0]);
    ASSERT_FALSE(lit.empty()) << Hex(rig.ctrl());
    EXPECT_NE(lit, Led(KEY2PAD[0], OFF));
    release(KEY2PAD[0]);
}

// Leaving Main while a multipurpose pad is held: its release reaches the new
// mode, so what its press set is reset on leaving, and back in Main the pad
// is dark.
struct HeldPadCase
{
    const char* name;
    int pad;
    bool keyHeld;       // the pad acts on a held key (row shifts)
};

class HeldMultipurposePad : public PadTest, public testing::WithParamInterface<HeldPadCase>
{
};

TEST_P(HeldMultipurposePad, IsDarkBackInMain)
{
    const HeldPadCase& c = GetParam();
    playedNonScaleNote = 61;    // the last non-scale note played, for pad 47
    if (c.keyHeld)
        press(KEY2PAD[10]);
    press((u8) c.pad);
    tap(PAD_MODE);              // out of Main with the pad held
    EXPECT_NE(viewMode, VM_MAIN);
    if (c.keyHeld)
        release(KEY2PAD[10]);
    release((u8) c.pad);        // reaches the new mode
    tap(PAD_MODE);
    ASSERT_EQ(viewMode, VM_MAIN);
    // What the pad shows: the last message that lit it (it started dark).
    const Bytes lit = LastLed(rig.ctrl(), c.pad);
    EXPECT_TRUE(lit.empty() || lit == Led(c.pad, OFF)) << Hex(rig.ctrl());
    EXPECT_EQ(isKeyUp, 0u);
    EXPECT_EQ(isKeyDown, 0u);
    EXPECT_EQ(playedNoteOnM2, 255);
}

INSTANTIATE_TEST_SUITE_P(GestureFaults, HeldMultipurposePad,
                         testing::Values(HeldPadCase { "RowUp", 39, true }, HeldPadCase { "RowDown", 63, true },
                                         HeldPadCase { "NonScaleNote", 47, false }),
                         [](const testing::TestParamInfo<HeldPadCase>& i) { return std::string(i.param.name); });

// The pad-47 note left sounding by a mode switch is turned off on leaving.
TEST_F(GestureFaults, NonScaleNoteOfPad47EndsWhenMainIsLeft)
{
    playedNonScaleNote = 61;
    press(47);
    tap(PAD_MODE);
    release(47);
    const ByteList inst = rig.inst();
    ASSERT_EQ(inst.size(), 2u) << Hex(inst);
    EXPECT_EQ(inst[0], B({ 0x90, 61, 95 }));
    EXPECT_EQ(inst[1], B({ 0x90, 61, 0 }));
}

// A row shift while a step pad holds the keys' step: the keyboard-play state
// ends, and with it the step's edit, so the top pads work again at once.
TEST_F(GestureFaults, RowShiftDuringStepEntryLeavesTheTopPadsWorking)
{
    press(KEY2PAD[7]);
    press(3);                   // the held note goes into step 3
    press(KEY2PAD[8]);
    tap(39);                    // row shift up
    release(KEY2PAD[8]);
    release(KEY2PAD[7]);
    release(3);
    rig.clearPorts();
    tap(65);
    EXPECT_EQ(actvTrk, 1);
    EXPECT_EQ(LastLed(rig.ctrl(), 65), Led(65, AMBER)) << Hex(rig.ctrl());
}

// The Loop pad while a step pad holds the keys' step: the keyboard-play
// state ends there, and the top pads answer again afterwards.
TEST_F(GestureFaults, LoopDuringStepEntryLeavesTheTopPadsWorking)
{
    press(3);
    press(6);
    release(6);
    release(3);                 // the range 3..6 stays selected
    press(KEY2PAD[7]);
    press(5);                   // the held note goes into step 5
    tap(PAD_LOOP);              // the selection becomes the loop
    release(5);
    release(KEY2PAD[7]);
    ASSERT_EQ(td[0].loopOn, 1);
    rig.clearPorts();
    tap(65);
    EXPECT_EQ(actvTrk, 1);
    EXPECT_EQ(LastLed(rig.ctrl(), 65), Led(65, AMBER)) << Hex(rig.ctrl());
}

// Playback carries the display into the next block while a step pad holds
// the keys' step: that pad's release still ends the step's edit, so a key
// played afterwards sounds alone and ends with its release.
TEST_F(GestureFaults, StepTakingTheKeysEndsWithItsReleaseAfterTheBlockFollowsPlayback)
{
    td[0].blocks = 2;
    SetPlayRange(0);
    SetNotes(0, 1, { 61 });
    tap(PAD_PLAY);
    press(KEY2PAD[7]);
    press(1);                   // the held note goes into step 1
    for (int tick = 0; tick < 20000 && actvBlk[0] == 0; ++tick)
        TickProc();
    ASSERT_EQ(actvBlk[0], 1) << "the display did not follow playback";
    release(1);
    release(KEY2PAD[7]);
    tap(PAD_PLAY);
    EXPECT_EQ(stepPhase, 0u);
    tap(KEY2PAD[3]);
    const ByteList inst = rig.inst();
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
}

// The semitone keyboard ends with a block change: the keys play the scale again.
TEST_F(GestureFaults, BlockChangeRestoresTheScaleLayout)
{
    td[0].blocks = 2;
    SetPlayRange(0);
    const int scaleNote = key2note[0][1];
    press(KEY2PAD[0]);
    tap(47);                    // semitone keyboard around key 0
    release(KEY2PAD[0]);
    ASSERT_EQ(isSemitoneKb, 1);
    ASSERT_NE(key2note[0][1], scaleNote);
    tap(69);                    // block 2
    EXPECT_EQ(actvBlk[0], 1);
    rig.clearPorts();
    tap(KEY2PAD[1]);
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x90, scaleNote, 95 }), B({ 0x90, scaleNote, 0 }) })) << Hex(rig.inst());
}

// Property mode's menus as at start: they outlive a restart of the logic.
class FreshMenusTest : public PadTest
{
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        propMenu = 47;
        songProp = trkProp = stepProp = 255;
    }
};

// ---------------------------------------------------------------------------
// A gesture played from the first pad press to the last release, named for
// the test's name.
struct PlayedGesture
{
    const char* name;
    void (*play)(LogicRig&);
};

std::string GestureName(const testing::TestParamInfo<PlayedGesture>& i)
{
    return i.param.name;
}

// Steps 3, 5, 9 and 10 of track 1 hold a note each; the gesture is played
// and must leave no pad held.
class PlayedOverNotes : public FreshMenusTest, public testing::WithParamInterface<PlayedGesture>
{
protected:
    void PlayIt()
    {
        for (u8 s : { 3, 5, 9, 10 })
            SetNotes(0, s, { 60 + s });
        GetParam().play(rig);
        for (int p = 0; p < NUM_PADS; ++p)
            ASSERT_EQ(isPadOn[p], 0u) << "pad " << p << " still held by the gesture";
    }
};

// A gesture cut short by a mode pad, a menu, an item or a function pad: every
// note it started ends once nothing is held.
using CutGestureEndsItsNotes = PlayedOverNotes;

TEST_P(CutGestureEndsItsNotes, NothingSoundsOnceLetGo)
{
    ASSERT_NO_FATAL_FAILURE(PlayIt());
    const ByteList inst = rig.inst();
    EXPECT_FALSE(NoteOns(inst).empty()) << "the gesture sounded nothing";
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
}

INSTANTIATE_TEST_SUITE_P(
    GestureFaults, CutGestureEndsItsNotes,
    testing::Values(
        // Scale mode: a key held when a fit pad makes the fit save available.
        PlayedGesture { "ScaleKeyHeldThroughAFitPad",
                     [](LogicRig& r) {
                         r.press(47);
                         r.tap(PAD_MODE);   // Scale
                         r.release(47);
                         r.press(56);       // key 0 sounds
                         r.press(PAD_F1 + 1);
                         r.release(56);
                         r.release(PAD_F1 + 1);
                     } },
        // Property bar editor: a bar pad's audition cut by the Mode pad.
        PlayedGesture { "BarAuditionCutByTheModePad",
                     [](LogicRig& r) {
                         r.tap(PAD_MODE);   // Property
                         r.tap(63);
                         r.tap(53);         // "Velocity"
                         r.press(9);
                         r.press(50);       // step 10 sounds
                         r.tap(PAD_MODE);   // Main
                         r.release(50);
                         r.release(9);
                     } },
        // Property with no item: a step's audition cut by choosing an item.
        PlayedGesture { "StepAuditionCutByAGeneralItem",
                     [](LogicRig& r) {
                         r.tap(PAD_MODE);
                         r.press(5);        // step 5 sounds
                         r.tap(45);         // "Step Offset"
                         r.release(5);
                     } },
        PlayedGesture { "StepAuditionCutByTheStateItem",
                     [](LogicRig& r) {
                         r.tap(PAD_MODE);
                         r.tap(63);
                         r.press(5);
                         r.tap(54);         // "MUTE/TIE Status"
                         r.release(5);
                     } },
        // ... or by a menu whose item is selected.
        PlayedGesture { "StepAuditionCutByATrackMenuWithAnItem",
                     [](LogicRig& r) {
                         r.tap(PAD_MODE);
                         r.tap(55);
                         r.tap(45);         // "MIDI Ch."
                         r.tap(47);         // General, no item
                         r.press(5);
                         r.tap(55);
                         r.release(5);
                     } },
        // A key still sounding after pad 39 ended its keyboard play: a step
        // selected then sounds, and a row shift ends its edit.
        PlayedGesture { "StepAuditionCutByARowShift",
                     [](LogicRig& r) {
                         r.press(KEY2PAD[7]);
                         r.tap(39);         // keyboard play ends, the key sounds on
                         r.press(3);        // step 3 sounds
                         r.tap(63);         // row shift down
                         r.release(3);
                         r.release(KEY2PAD[7]);
                     } },
        // ... and a step held by Shift: the shift ends the hold with the
        // edit, so a step selected later ends with its own release.
        PlayedGesture { "StepHeldByShiftCutByARowShift",
                     [](LogicRig& r) {
                         r.press(KEY2PAD[7]);
                         r.tap(39);
                         r.press(3);
                         r.tap(PAD_SHIFT);  // step 3 held
                         r.release(3);
                         r.tap(63);
                         r.release(KEY2PAD[7]);
                         r.tap(5);          // step 5 sounds until its release
                     } },
        // The length page a held block pad keeps: a key entered meanwhile
        // sounds the step, and the block pad's release ends the edit.
        PlayedGesture { "StepAuditionCutByTheEndOfAKeptLengthPage",
                     [](LogicRig& r) {
                         r.press(68);
                         r.press(3);
                         r.release(3);      // the length page waits for pad 68
                         r.tap(KEY2PAD[0]); // a note into step 3, which sounds
                         r.release(68);
                     } },
        // ... kept after a visit to Snapshot left the top pads on the mute
        // page: the block pad's release still ends the edit.
        PlayedGesture { "StepAuditionCutByTheEndOfALengthPageKeptOnTheMutePage",
                     [](LogicRig& r) {
                         fpIdx[1] = FP_SNAPSHOT;
                         InitFuncPad();
                         r.press(68);
                         r.press(PAD_SHIFT);    // the mute page
                         r.release(68);
                         r.tap(PAD_F1 + 1);     // Snapshot
                         r.press(5);
                         r.press(68);
                         r.tap(PAD_MODE);       // Main, step 5 still selected
                         r.release(PAD_SHIFT);
                         r.release(5);          // the edit waits for pad 68
                         r.tap(KEY2PAD[0]);     // a note into step 5, which sounds
                         r.release(68);
                     } },
        // "Cmd: Copy" on a function pad while a step sounds.
        PlayedGesture { "StepAuditionCutByCopyOnAFunctionPad",
                     [](LogicRig& r) {
                         fpIdx[0] = FP_COPY;
                         InitFuncPad();
                         r.press(3);        // step 3 sounds
                         r.tap(PAD_F1);
                         r.release(3);
                     } }),
    GestureName);

// Scale mode: a key sounding its note while a scale-tone edit moves it onto
// a note whose tone an audition pad holds. Its release still ends the note
// its press started (not the audition's), or that note sounds on forever.
TEST_F(GestureFaults, ScaleKeyMovedOntoAnAuditionedToneEndsItsOwnNote)
{
    press(47);
    tap(PAD_MODE);      // Scale
    release(47);
    ASSERT_EQ(viewMode, VM_SCALE);
    const u8 key = 1, pad = KEY2PAD[key];
    const auto toneOf = [](int note) { return ((note - (int) rootTone) % 12 + 12) % 12; };
    const u8 before = key2note[actvTrk][key];
    press(pad);         // the key's note sounds
    // Add into the scale the tone just above the key's note: the key now
    // plays that tone.
    const int added = toneOf(before + 1);
    ASSERT_FALSE(IsToneInScale(added));
    tap(P_CC_UPPER[added]);
    const u8 after = key2note[actvTrk][key];
    ASSERT_NE(after, before) << "the edit did not move the key";
    const u8 audition = P_CC_LOWER[toneOf(after)];
    press(audition);    // an audition of the key's new tone
    release(pad);
    release(audition);
    const ByteList inst = rig.inst();
    EXPECT_FALSE(NoteOns(inst).empty());
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
    EXPECT_EQ(noteByKeyboardPad[key], 255);
}

// A keyboard pad held into Property mode: its release there is not a press
// of the execute pad, so "Clear Sequence Data" or "Resume Sequence Data" left
// selected does not run. A press Property takes still runs it.
struct ExecItemCase
{
    const char* name;
    u8 item;
    int noteAfterExec;      // step 7's note once the item ran
};

class HeldKeyIntoProperty : public FreshMenusTest, public testing::WithParamInterface<ExecItemCase>
{
};

TEST_P(HeldKeyIntoProperty, DoesNotRunTheSelectedItem)
{
    const ExecItemCase& c = GetParam();
    const juce::File folder = seams().settingsFolder();
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    sd[2][7].notes[0] = 77;
    ASSERT_TRUE(WriteSequenceFile(folder));
    sd[2][7].notes[0] = 40;     // an edit since the file was saved

    tap(PAD_MODE);              // Property
    tap(c.item);
    tap(PAD_MODE);              // Main, the item stays selected
    press(56);                  // a key
    tap(PAD_MODE);              // Property: the key is let go there
    ASSERT_EQ(viewMode, VM_PROPERTY);
    release(56);
    ServiceSequenceRequests();
    EXPECT_EQ(sd[2][7].notes[0], 40);
    EXPECT_EQ(songProp, c.item);

    tap(56);
    ServiceSequenceRequests();
    EXPECT_EQ(sd[2][7].notes[0], c.noteAfterExec);
    EXPECT_EQ(songProp, 255);
}

INSTANTIATE_TEST_SUITE_P(GestureFaults, HeldKeyIntoProperty,
                         testing::Values(ExecItemCase { "Clear", 42, 255 }, ExecItemCase { "Resume", 50, 77 }),
                         [](const testing::TestParamInfo<ExecItemCase>& i) { return std::string(i.param.name); });

// "Note Number": a step held while another menu (or the same), another item
// or no item is chosen. The Step menu's selection goes with the change, its
// blink mark too, so the Loop pad finds nothing selected.
class NoteNumberSelectionAndAMenuOrItemPad : public FreshMenusTest, public testing::WithParamInterface<u8>
{
};

TEST_P(NoteNumberSelectionAndAMenuOrItemPad, LeavesNoSelectionForTheLoop)
{
    SetNotes(0, 5, { 60 });
    tap(PAD_MODE);
    tap(63);
    tap(45);                    // "Note Number"
    press(5);
    ASSERT_EQ(stepSelBegin, 5);
    tap(GetParam());
    release(5);
    EXPECT_EQ(stepSelBegin, NONE);
    EXPECT_EQ(dispBlinkLS[VM_PROPERTY][5], D_OFF);
    tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0);
    EXPECT_EQ(beginStep[0], 0);
}

INSTANTIATE_TEST_SUITE_P(GestureFaults, NoteNumberSelectionAndAMenuOrItemPad, testing::Values(47, 55, 63, 45, 46));

// Property with no item: a step held while an item is chosen was pressed as a
// selection, so its release ends that selection as any step release would;
// the Loop pad then finds nothing selected.
using GestureFaultsInProperty = FreshMenusTest;

TEST_F(GestureFaultsInProperty, StepSelectedBeforeAnItemEndsWithItsRelease)
{
    SetNotes(0, 5, { 60 });
    tap(PAD_MODE);
    press(5);
    tap(45);                    // "Step Offset"
    release(5);
    EXPECT_EQ(stepSelBegin, NONE);
    EXPECT_EQ(stepPhase, 0u);
    tap(PAD_LOOP);
    EXPECT_EQ(td[0].loopOn, 0);
    EXPECT_EQ(beginStep[0], 0);
}

// An up, down or execute pad held when the mode is left: back in the mode the
// pad does not show a change that happened in the last visit.
struct HeldFlagPadCase
{
    const char* name;
    void (*enter)(LogicRig&);   // into the mode, ready for the pad
    u8 pad;
    int colourBack;             // the pad's colour on the next visit
};

class HeldFlagPad : public FreshMenusTest, public testing::WithParamInterface<HeldFlagPadCase>
{
};

TEST_P(HeldFlagPad, IsNotLitByTheLastVisit)
{
    const HeldFlagPadCase& c = GetParam();
    SetNotes(0, 3, { 60 });
    c.enter(rig);
    const viewMode_t mode = viewMode;
    press(c.pad);
    ASSERT_EQ(LastLed(rig.ctrl(), c.pad), Led(c.pad, AMBER)) << Hex(rig.ctrl());
    tap(PAD_MODE);              // Main
    release(c.pad);
    rig.clearPorts();
    c.enter(rig);
    ASSERT_EQ(viewMode, mode);
    const Bytes lit = LastLed(rig.ctrl(), c.pad);
    if (c.colourBack == OFF)
        EXPECT_TRUE(lit.empty() || lit == Led(c.pad, OFF)) << Hex(rig.ctrl());
    else
        EXPECT_EQ(lit, Led(c.pad, c.colourBack)) << Hex(rig.ctrl());
}

void EnterPropertyBpm(LogicRig& r)
{
    r.tap(PAD_MODE);
    if (songProp != 46)
        r.tap(46);              // "BPM (Tempo)"
}

void EnterCommandWithStep3(LogicRig& r)
{
    r.press(3);
    r.tap(PAD_MODE);            // Command, step 3 selected
    r.release(3);
    r.tap(44);                  // "Transpose"
}

void EnterCommandWithCopy(LogicRig& r)
{
    r.press(3);
    r.tap(PAD_MODE);
    r.release(3);
    r.tap(43);
}

INSTANTIATE_TEST_SUITE_P(GestureFaults, HeldFlagPad,
                         testing::Values(HeldFlagPadCase { "PropertyUp", EnterPropertyBpm, 40, GREEN },
                                         HeldFlagPadCase { "CommandUp", EnterCommandWithStep3, 40, GREEN },
                                         HeldFlagPadCase { "CommandEnter", EnterCommandWithCopy, 56, GREEN }),
                         [](const testing::TestParamInfo<HeldFlagPadCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Every pad let go: no gesture state is left on, whichever handler took the
// releases (an item, a menu, a command, another page of the top pads).
using LetGoLeavesNothingOn = PlayedOverNotes;

TEST_P(LetGoLeavesNothingOn, AtRest)
{
    ASSERT_NO_FATAL_FAILURE(PlayIt());
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(isStepHold, 0);
    EXPECT_EQ(isTPMLock, 0);
    EXPECT_EQ(isSuspendNEUT, 0);
    EXPECT_EQ(isShowLoop, 0);
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(noteByKeyboardPad[k], 255) << "key " << k;
    std::string why;
    EXPECT_TRUE(HeldInputAtRest(&why)) << "not at rest: " << why;
    const ByteList inst = rig.inst();
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
}

void EnterScaleList(LogicRig& r)
{
    r.press(47);
    r.tap(PAD_MODE);            // Scale
    r.release(47);
    r.tap(7);                   // the scale list stays open
}

// The upper-ring pad of the tone a key plays.
u8 RingPadOfKey(u8 key)
{
    const int tone = ((key2note[actvTrk][key] - (int) rootTone) % 12 + 12) % 12;
    return P_CC_UPPER[tone];
}

INSTANTIATE_TEST_SUITE_P(
    GestureFaults, LetGoLeavesNothingOn,
    testing::Values(
        // Property: a step an item took, the item deselected, another step
        // pressed and released: that step's edit ends with its own release.
        PlayedGesture { "StepEditBesideAStepAnItemTook",
                    [](LogicRig& r) {
                        r.tap(PAD_MODE);    // Property, General menu
                        r.tap(46);          // "BPM (Tempo)"
                        r.press(9);         // the item takes it
                        r.tap(46);          // deselected
                        r.tap(10);          // step 10 sounds while held
                        r.release(9);
                    } },
        // Scale list: a key held, the ring pad of its tone pressed (a menu
        // event, which ends the key's note), the key let go, then the pad.
        PlayedGesture { "ScaleListKeyLetGoUnderItsRingPad",
                    [](LogicRig& r) {
                        EnterScaleList(r);
                        r.press(KEY2PAD[3]);
                        r.press(RingPadOfKey(3));
                        r.release(KEY2PAD[3]);
                        r.release(RingPadOfKey(3));
                        r.tap(PAD_MODE);    // Main
                    } },
        PlayedGesture { "ScaleListRingPadLetGoFirst",
                    [](LogicRig& r) {
                        EnterScaleList(r);
                        r.press(KEY2PAD[3]);
                        r.press(RingPadOfKey(3));
                        r.release(RingPadOfKey(3));
                        r.release(KEY2PAD[3]);
                        r.tap(PAD_MODE);
                    } },
        // Keyboard play with a step taking the key's note, ended by a command
        // on a function pad: the step is no longer the one the keys took.
        PlayedGesture { "CommandPadDuringKeyboardPlayWithAStepTakingTheKeys",
                    [](LogicRig& r) {
                        fpIdx[1] = FP_COPY;
                        r.press(3);
                        r.press(7);
                        r.release(3);
                        r.release(7);       // range 3..7 stays selected
                        r.press(KEY2PAD[0]);
                        r.press(9);         // step 9 takes the key's note
                        r.tap(PAD_F1 + 1);
                        r.release(9);
                        r.release(KEY2PAD[0]);
                    } },
        // A step pad that took the keys' notes in Main, held into Property: a
        // step edit begun there with no item, an item chosen, the edit's own
        // pad let go, then the pad held in. The edit ends with it.
        PlayedGesture { "StepHeldIntoPropertyEndsTheEditBesideIt",
                    [](LogicRig& r) {
                        r.press(KEY2PAD[0]);
                        r.press(18);        // takes the key's note
                        r.tap(PAD_MODE);    // Property, General menu
                        r.release(KEY2PAD[0]);
                        r.press(12);        // no item: a step edit
                        r.tap(46);          // "BPM (Tempo)"
                        r.release(12);
                        r.release(18);
                    } },
        // A block pad tapped during keyboard play.
        PlayedGesture { "BlockPadTappedDuringKeyboardPlay",
                    [](LogicRig& r) {
                        r.press(KEY2PAD[0]);
                        r.tap(68);
                        r.release(KEY2PAD[0]);
                    } },
        // A track pad let go while Shift is held.
        PlayedGesture { "TrackPadLetGoWithShiftHeld",
                    [](LogicRig& r) {
                        r.press(64);
                        r.press(PAD_SHIFT);
                        r.release(64);
                        r.release(PAD_SHIFT);
                    } },
        // A block pad keeping the length page, then a step held by Shift: the
        // block pad let go, the hold ended by Shift.
        PlayedGesture { "BlockPadLetGoDuringAShiftHold",
                    [](LogicRig& r) {
                        r.press(68);
                        r.press(3);
                        r.release(3);       // the length page waits for pad 68
                        r.tap(PAD_SHIFT);   // step 3 held by Shift
                        r.release(68);
                        r.tap(PAD_SHIFT);   // the hold ends
                    } },
        // Command mode: Shift and Loop show the loop; a command chosen, then
        // Loop let go (the control pads do not see Loop while it is chosen).
        PlayedGesture { "LoopLetGoAfterACommandIsChosen",
                    [](LogicRig& r) {
                        r.press(39);
                        r.tap(PAD_MODE);    // Command
                        r.release(39);
                        r.press(PAD_SHIFT);
                        r.press(PAD_LOOP);  // the loop shows
                        r.tap(43);          // "Copy"
                        r.release(PAD_LOOP);
                        r.release(PAD_SHIFT);
                    } }),
    GestureName);

// What the faults above did next: the state left on took the next gesture.

// Keyboard play left on by the scale list: back in Main a step press was
// taken as "put the held notes in", clearing the step's TIE and selecting
// nothing.
TEST_F(GestureFaultsInProperty, ScaleListKeyLeavesTheNextStepPressASelection)
{
    sd[0][5].tieMute = 1;
    EnterScaleList(rig);
    press(KEY2PAD[3]);
    press(RingPadOfKey(3));
    release(KEY2PAD[3]);
    release(RingPadOfKey(3));
    tap(PAD_MODE);              // Main
    ASSERT_EQ(viewMode, VM_MAIN);
    press(5);
    EXPECT_EQ(stepSelBegin, 5);
    EXPECT_EQ(sd[0][5].tieMute, 1);
    release(5);
}

// The top pads' lock left on by a top pad pressed during keyboard play or
// with Shift held: a step held later got no length page, and "Lg4" changed
// the track instead.
class TopPadLockAfter : public PadTest, public testing::WithParamInterface<PlayedGesture>
{
};

TEST_P(TopPadLockAfter, LeavesTheLengthPageToTheNextStep)
{
    GetParam().play(rig);
    press(3);
    rig.clearPorts();
    tap(67);                    // "Lg4"
    EXPECT_EQ(actvTrk, 0);
    EXPECT_EQ(sd[0][3].lenMul, 4);
    EXPECT_EQ(LastLed(rig.ctrl(), 67), Led(67, GREEN)) << Hex(rig.ctrl());
    release(3);
}

INSTANTIATE_TEST_SUITE_P(GestureFaults, TopPadLockAfter,
                         testing::Values(PlayedGesture { "KeyboardPlay",
                                                     [](LogicRig& r) {
                                                         r.press(KEY2PAD[0]);
                                                         r.tap(68);
                                                         r.release(KEY2PAD[0]);
                                                     } },
                                         PlayedGesture { "ShiftHeld",
                                                     [](LogicRig& r) {
                                                         r.press(64);
                                                         r.press(PAD_SHIFT);
                                                         r.release(64);
                                                         r.release(PAD_SHIFT);
                                                     } }),
                         GestureName);

// "Alt. Step Pad (Stay)" pressed again by the same source before its release
// (a controller repeating its note-on): the edit of the first press still
// ends with the release, and its audition with it.
TEST_F(GestureFaults, AltStepPadPressedTwiceEndsWithItsRelease)
{
    fpIdx[0] = FP_STAY;
    InitFuncPad();
    SetNotes(0, targetStep, { 64 });
    press(PAD_F1);
    press(PAD_F1);
    release(PAD_F1);
    EXPECT_EQ(stepPhase, 0u);
    const ByteList inst = rig.inst();
    EXPECT_FALSE(NoteOns(inst).empty());
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
}
// ---------------------------------------------------------------------------
// Property's bar editor ("Velocity", "Gate Time (Staccato)"): a step pad held
// and a bar pad pressed sound a step. A top pad that comes and goes meanwhile
// (the block pad of the block shown, which changes nothing but the
// selection), from any source, ends the selection; the audition still ends
// with the presses that started it, in whichever order they are let go.

enum class TopFrom { Controller, Screen, Option, ComputerKey, ScreenClosed };

const char* TopFromName(TopFrom f)
{
    switch (f)
    {
        case TopFrom::Controller: return "Controller";
        case TopFrom::Screen: return "Screen";
        case TopFrom::Option: return "Option";
        case TopFrom::ComputerKey: return "ComputerKey";
        case TopFrom::ScreenClosed: return "ScreenClosed";
    }
    return "?";
}

using BarAuditionCase = std::tuple<u8 /* item */, bool /* the bar pad let go first */, TopFrom>;

class BarAuditionAndATopPad : public FreshMenusTest, public testing::WithParamInterface<BarAuditionCase>
{
protected:
    std::unique_ptr<ControllerScreen> screen = std::make_unique<ControllerScreen>();
    std::set<int> keysDown;

    void SetUp() override
    {
        FreshMenusTest::SetUp();
        topPadPage = 0;         // the track and block page, as at start
        pckeyCode.clear();
        MakePckeyMap();
        seams().isKeyDown = [this](int code) { return keysDown.count(code) != 0; };
    }

    void TearDown() override
    {
        screen.reset();
        seams().isKeyDown = nullptr;
        FreshMenusTest::TearDown();
    }

    void option(u8 pad, bool down)
    {
        const auto c = screen->pads[pad]->getBounds().getCentre();
        screen->mouseX = c.x;
        screen->mouseY = c.y;
        screen->modifierKeysChanged(juce::ModifierKeys(down ? juce::ModifierKeys::altModifier : 0));
    }

    void key(u8 topPad, bool down)
    {
        const int code = pckeyCode.at(keyNameTop[topPad - 64]);
        if (down)
            keysDown.insert(code);
        else
            keysDown.erase(code);
        RouteKeyStateChange(nullptr, down);
    }

    // The top pad comes and goes.
    void topPad(TopFrom from, u8 pad)
    {
        switch (from)
        {
            case TopFrom::Controller:
                tap(pad);
                break;
            case TopFrom::Screen:
                screen->SourceDown(0, screen->pads[pad]->getBounds().getCentre(), true);
                screen->SourceUp(0);
                break;
            case TopFrom::Option:
                option(pad, true);
                option(pad, false);
                break;
            case TopFrom::ComputerKey:
                key(pad, true);
                key(pad, false);
                break;
            case TopFrom::ScreenClosed:
                screen->SourceDown(0, screen->pads[pad]->getBounds().getCentre(), true);
                screen.reset();
                break;
        }
    }
};

TEST_P(BarAuditionAndATopPad, NothingSoundsOnceBothAreLetGo)
{
    const auto [item, barFirst, from] = GetParam();
    for (u8 s : { 9, 10 })
        SetNotes(0, s, { 60 + s });
    tap(PAD_MODE);              // Property
    tap(63);                    // the Step menu
    tap(item);
    const u8 step = 9, bar = 34;    // the bar pad of step 10's highest level
    press(step);
    press(bar);
    ASSERT_FALSE(NoteOns(rig.inst()).empty()) << "the bar pad sounded nothing";
    topPad(from, 68);           // "Bl1", the block shown
    release(barFirst ? bar : step);
    release(barFirst ? step : bar);
    for (int p = 0; p < NUM_PADS; ++p)
        EXPECT_EQ(isPadOn[p], 0u) << "pad " << p << " held";
    std::string why;
    EXPECT_TRUE(HeldInputAtRest(&why)) << "not at rest: " << why;
    const ByteList inst = rig.inst();
    EXPECT_TRUE(Sounding(inst).empty()) << Hex(inst);
}

INSTANTIATE_TEST_SUITE_P(
    GestureFaults, BarAuditionAndATopPad,
    testing::Combine(testing::Values((u8) 53, (u8) 60), testing::Bool(),
                     testing::Values(TopFrom::Controller, TopFrom::Screen, TopFrom::Option, TopFrom::ComputerKey,
                                     TopFrom::ScreenClosed)),
    [](const testing::TestParamInfo<BarAuditionCase>& i) {
        return std::string(std::get<0>(i.param) == 53 ? "Velocity" : "Gate")
               + (std::get<1>(i.param) ? "BarLetGoFirst" : "StepLetGoFirst") + "TopPadFrom"
               + TopFromName(std::get<2>(i.param));
    });
}  // namespace

}  // namespace padrig
