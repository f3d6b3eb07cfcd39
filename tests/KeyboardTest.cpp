// Keyboard pads: layouts, live play, row shifts, the semitone keyboard, note
// entry into steps, the multipurpose pads and the keyboard-area display.
#include "KeyboardTestSupport.h"
#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace
{
// A keyboard key index (0..27) and the MIDI note the layout should give it.
struct KeyNote
{
    int key;
    int note;
};

// Step s of track 0, the track the tests here edit.
stepData_t& Step(int s) { return sd[0][s]; }

// The step's notes in slot order, with empty slots (255) left out.
std::vector<int> Notes(const stepData_t& st)
{
    std::vector<int> v;
    for (u8 n : st.notes)
        if (n != 255)
            v.push_back(n);
    return v;
}

// The 24 number pads of the selection-length display.
const std::vector<int> SUM_PADS = { 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45,
                                    48, 49, 50, 51, 52, 53, 56, 57, 58, 59, 60, 61 };
// The 24 number pads of the step-length display.
const std::vector<int> LEN_PADS = { 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46,
                                    48, 49, 50, 52, 53, 54, 56, 57, 58, 60, 61, 62 };

// The picture DispNumShort draws for v on the given pads.
std::vector<disp_t> NumberPicture(u8 v, u8 layout, const std::vector<int>& pads)
{
    // Saves main mode's previous-frame buffer, draws v into it, reads the given pads and restores
    // the buffer, so the helper leaves the display as it found it.
    disp_t saved[NUM_PADS];
    std::copy(std::begin(dispBufPre[0]), std::end(dispBufPre[0]), saved);
    DispNumShort(v, layout);
    std::vector<disp_t> out;
    for (int p : pads)
        out.push_back(dispBufPre[0][p]);
    std::copy(std::begin(saved), std::end(saved), dispBufPre[0]);
    return out;
}

// The current main-mode buffer values of the given pads, in list order, for comparison with
// NumberPicture.
std::vector<disp_t> Shown(const std::vector<int>& pads)
{
    std::vector<disp_t> out;
    for (int p : pads)
        out.push_back(dispBuf[0][p]);
    return out;
}
} // namespace

TEST(KeyboardLayout, InitialMajorOnCLayoutPlaysItsNotes)
{
    StartedRig rig;
    // C major from start-up: key 7 plays 60 and each key moves one scale step, so key 0 plays 48,
    // key 14 plays 72 and key 27 plays 95.
    const KeyNote table[] = { { 0, 48 }, { 1, 50 }, { 2, 52 }, { 3, 53 }, { 4, 55 }, { 5, 57 },
                              { 6, 59 }, { 7, 60 }, { 13, 71 }, { 14, 72 }, { 27, 95 } };
    for (auto [key, note] : table)
    {
        SCOPED_TRACE(key);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(key2note[t][key], note);
        // The reverse tables: note2key maps a note back to its key, and key2tone gives the key's
        // pitch class, note % 12.
        EXPECT_EQ(note2key[0][note], key);
        EXPECT_EQ(key2tone[0][key], note % 12);

        rig.clearPorts();
        rig.press(KeyPad(key));
        // A key sounds on channel 0 with velocity 95 and lights green while held; release sends
        // the note-off and turns the LED off.
        EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, note, 95) }) << Hex(rig.inst());
        EXPECT_EQ(rig.ctrl(), ByteList { Led(KeyPad(key), LED_GREEN) }) << Hex(rig.ctrl());
        rig.clearPorts();
        rig.release(KeyPad(key));
        EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, note) }) << Hex(rig.inst());
        EXPECT_EQ(rig.ctrl(), ByteList { Led(KeyPad(key), LED_OFF) }) << Hex(rig.ctrl());
    }
    // notes off the scale have no key
    EXPECT_EQ(note2key[0][61], 255);
    // Every key was released, so the keyboard-play phase is back at 0.
    EXPECT_EQ(stepPhase, 0u);
}

TEST(KeyboardLayout, OtherScalesAndRootsShapeTheRows)
{
    StartedRig rig;
    // With five notes per octave, a row of seven keys spans more than an octave: key 7 plays D 62,
    // key 12 plays 74 and key 0, seven scale notes below D, plays 45.
    scaleType = 4;  // "Major Pentatonic": a row spans more than an octave
    rootTone = 2;   // D
    KeyboardBuild(3, 0);
    EXPECT_EQ(key2note[0][7], 62);
    EXPECT_EQ(key2note[0][12], 74);     // five notes to the octave
    EXPECT_EQ(key2note[0][14], 78);
    EXPECT_EQ(key2note[0][0], 45);      // seven scale notes below D: A
    EXPECT_EQ(key2tone[0][7], 0);

    // Eight notes per octave: the row spans less than an octave, so key 14 only reaches 70.
    scaleType = 13;  // "Half-Whole Dim": eight to the octave, a row spans less
    rootTone = 0;
    KeyboardBuild(3, 1);
    EXPECT_EQ(key2note[1][7], 60);
    EXPECT_EQ(key2note[1][14], 70);
    // scaleNoteStack holds the scale's pitch classes from the root: 0, then 1 for this scale.
    EXPECT_EQ(scaleNoteStack[0], 0);
    EXPECT_EQ(scaleNoteStack[1], 1);
}

// A user scale stored without any tone leaves no scale note at all: the
// layout must not search past the end of the note list.
TEST(KeyboardLayout, AScaleWithoutTonesLeavesTheKeysSilent)
{
    StartedRig rig;
    // A user scale with no tones: the first build returns 1 with every key at 255, the two other
    // build calls return 0, and pad 48 stays silent.
    userScaleTones[0] = 0;
    scaleType = 15;
    EXPECT_EQ(KeyboardBuild(0, 0), 1);
    for (int k = 0; k < 28; ++k)
        EXPECT_EQ(key2note[0][k], 255) << k;
    EXPECT_EQ(scaleNoteStack[0], 255);
    EXPECT_EQ(KeyboardBuild(2, 0), 0);
    EXPECT_EQ(KeyboardBuild(1, 0), 0);
    rig.press(48);
    EXPECT_TRUE(rig.inst().empty());
    rig.release(48);
    // Back on scale 1, a fresh build works again with key 7 at 60.
    scaleType = 1;
    EXPECT_EQ(KeyboardBuild(3, 0), 1);
    EXPECT_EQ(key2note[0][7], 60);
}

TEST(KeyboardLayout, RebuildKeepsTheOctaveOfKeySeven)
{
    StartedRig rig;
    rig.press(KeyPad(7));
    // Held key 7 shifted one row down plays 48; a shift is only taken while a note sounds.
    rig.tap(63);                        // one row down: key 7 plays 48
    rig.release(KeyPad(7));
    ASSERT_EQ(key2note[0][7], 48);
    // Rebuilding with root G keeps each track's octave of key 7: track 0 at 48 becomes 55, track 1
    // at 60 becomes 67.
    rootTone = 7;                       // G: key 7 moves to the G of that octave
    for (u8 t = 0; t < 4; ++t)
        EXPECT_EQ(KeyboardBuild(0, t), 1);
    EXPECT_EQ(key2note[0][7], 55);
    EXPECT_EQ(key2note[1][7], 67);
}

TEST(KeyboardPlay, PressAndReleaseAKey)
{
    StartedRig rig;
    // Pad 48 is key 7. Playing a key sets step phase 3 and stBaseKeyNo to the held key; release
    // sets them back to 0 and 255.
    rig.press(48);
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 60, 95) });
    EXPECT_EQ(rig.ctrl(), ByteList { Led(48, LED_GREEN) }) << Hex(rig.ctrl());
    EXPECT_EQ(stepPhase, 3u);
    EXPECT_EQ(stBaseKeyNo, 7);
    rig.clearPorts();
    rig.release(48);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 60) });
    EXPECT_EQ(rig.ctrl(), ByteList { Led(48, LED_OFF) }) << Hex(rig.ctrl());
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stBaseKeyNo, 255);
}

TEST(KeyboardPlay, ExternalKeyboardNotesPlayOnTheActiveTrack)
{
    StartedRig rig;
    // A note from an external keyboard plays on the active track even though 61 is not in C major;
    // after release it is kept as the last non-scale note.
    rig.kbNote(61, true);
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 61, 95) });
    EXPECT_EQ(stepPhase, 3u);
    rig.clearPorts();
    rig.kbNote(61, false);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 61) });
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(playedNonScaleNote, 61);
}

TEST(KeyboardPlay, ShiftWithAHeldKeyReleasesTheNotePressed)
{
    StartedRig rig;
    rig.press(48);                      // 60
    rig.clearPorts();
    // Pad 39 while 60 is held shifts the layout up a row without a new note: the held 60 now sits
    // on key 0, pad 56, which lights green.
    rig.press(39);                      // one row up
    EXPECT_EQ(key2note[0][7], 72);
    EXPECT_EQ(isKeyUp, 1u);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_TRUE(rig.inst().empty());
    // the held 60 now sits on key 0; pad 39 is green while held
    EXPECT_EQ(rig.ctrl(), (ByteList { Led(39, LED_GREEN), Led(48, LED_OFF), Led(56, LED_GREEN) }))
        << Hex(rig.ctrl());
    rig.clearPorts();
    rig.release(39);
    EXPECT_EQ(rig.ctrl(), ByteList { Led(39, LED_OFF) }) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.release(48);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 60) });
    EXPECT_EQ(rig.ctrl(), ByteList { Led(56, LED_OFF) }) << Hex(rig.ctrl());
    rig.clearPorts();
    // After the shift, key 7 on pad 48 plays 72.
    rig.press(48);
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 72, 95) });
}

TEST(KeyboardPlay, ShiftPadsWithoutASoundingNoteShiftNothing)
{
    StartedRig rig;
    // Shift taps with no note sounding leave the layout unshifted and sound nothing.
    rig.tap(39);
    rig.tap(63);
    EXPECT_EQ(key2note[0][7], 60);
    EXPECT_TRUE(rig.inst().empty());
}

TEST(KeyboardPlay, ThreeShiftsUpAreAcceptedTheFourthIsRefused)
{
    StartedRig rig;
    // Key 0 (pad 56) held: three shifts up take key 7 to 72, 84 and 96, and the fourth is refused.
    rig.press(56);
    const int expected[] = { 72, 84, 96 };
    for (int want : expected)
    {
        rig.press(39);
        EXPECT_EQ(isKeyUp, 1u);
        EXPECT_EQ(key2note[0][7], want);
        rig.release(39);
    }
    rig.clearPorts();
    rig.press(39);
    EXPECT_EQ(isKeyUp, 0u);
    EXPECT_EQ(key2note[0][7], 96);
    // From key 7 at 96 the top keys would pass note 127, so they get no note.
    EXPECT_EQ(key2note[0][27], 255);    // the top keys run off the note range
    // refused: pad 39 red while held, no green
    EXPECT_EQ(rig.ctrlFor({ 39 }), ByteList { Led(39, LED_RED) }) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.release(39);
    EXPECT_EQ(rig.ctrlFor({ 39 }), ByteList { Led(39, LED_OFF) }) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.release(56);
    // The release ends the note actually pressed, 48, not the note key 0 plays after the shifts.
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 48) });
}

TEST(KeyboardPlay, FourShiftsDownAreAcceptedTheFifthIsRefused)
{
    StartedRig rig;
    // Four shifts down take key 7 from 60 to 12, leaving key 0 at note 0; the fifth is refused
    // with no LED message.
    rig.press(48);
    const int expected[] = { 48, 36, 24, 12 };
    for (int want : expected)
    {
        rig.press(63);
        EXPECT_EQ(isKeyDown, 1u);
        EXPECT_EQ(key2note[0][7], want);
        rig.release(63);
    }
    EXPECT_EQ(key2note[0][0], 0);
    rig.clearPorts();
    rig.press(63);
    EXPECT_EQ(isKeyDown, 0u);
    EXPECT_EQ(key2note[0][7], 12);
    EXPECT_TRUE(rig.ctrlFor({ 63 }).empty()) << Hex(rig.ctrl());
    rig.release(63);
    rig.clearPorts();
    rig.release(48);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 60) });
    // the other tracks kept their layouts
    EXPECT_EQ(key2note[1][7], 60);
}

TEST(KeyboardPlay, ShiftHeldLightsEveryOctaveOfAHeldNote)
{
    StartedRig rig;
    // With Shift (pad 73) held, pressing D lights every key that plays a D, one pad in each of the
    // four rows.
    rig.press(73);                      // Shift
    rig.clearPorts();
    rig.press(49);                      // 62 (D)
    EXPECT_EQ(rig.ctrlKeyboard(),
              (ByteList { Led(33, LED_GREEN), Led(41, LED_GREEN), Led(49, LED_GREEN), Led(57, LED_GREEN) }))
        << Hex(rig.ctrl());
    rig.release(49);
    rig.release(73);
}

TEST(SemitoneKeyboard, AroundAHeldKeyAndBack)
{
    StartedRig rig;
    rig.press(48);                      // key 7: 60
    rig.clearPorts();
    // Pad 47 with key 7 held switches to a semitone layout around it: key k plays 53 + k, so the
    // held key still plays 60 and key 8 plays 61.
    rig.press(47);
    EXPECT_EQ(isSemitoneKb, 1);
    for (int k = 0; k < 28; ++k)
        EXPECT_EQ(key2note[0][k], 53 + k) << k;
    EXPECT_EQ(note2key[0][61], 8);
    EXPECT_EQ(key2tone[0][8], 1);
    EXPECT_EQ(rig.ctrl(), ByteList { Led(47, LED_RED) }) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.release(47);
    // Releasing pad 47 sends nothing: it stays red while the semitone keyboard is on.
    EXPECT_TRUE(rig.ctrl().empty()) << Hex(rig.ctrl()); // red while the semitone keyboard is on
    rig.release(48);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 60) });

    rig.clearPorts();
    rig.press(49);                      // key 8 now plays 61
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 61, 95) });
    // While a non-scale note is held, pad 47 lights green.
    EXPECT_TRUE(Contains(rig.ctrl(), Led(47, LED_GREEN))) << Hex(rig.ctrl()); // a non-scale note held
    rig.release(49);
    EXPECT_EQ(playedNonScaleNote, 61);

    rig.clearPorts();
    // Pad 47 again restores the scale layout without sounding anything; 61 loses its key and key 8
    // plays 62 again.
    rig.press(47);                      // back to the scale layout
    EXPECT_EQ(isSemitoneKb, 0);
    EXPECT_EQ(key2note[0][8], 62);
    EXPECT_EQ(key2tone[0][8], 2);
    EXPECT_EQ(note2key[0][61], 255);
    EXPECT_EQ(note2key[0][62], 8);
    EXPECT_TRUE(rig.inst().empty());
    rig.release(47);
    EXPECT_TRUE(Contains(rig.ctrl(), Led(47, LED_OFF))) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.press(49);
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 62, 95) });
}

TEST(SemitoneKeyboard, KeysBelowNoteZeroGetNoNoteAndChromaticRefuses)
{
    StartedRig rig;
    // Held key 10 at note 5: the semitone layout puts key k at k − 5, so keys 0..4 fall below note
    // 0 and get 255 in both tables, and key 5 gets note 0.
    key2note[0][10] = 5;
    stBaseKeyNo = 10;
    SemitoneKeyboard(1);
    ASSERT_EQ(isSemitoneKb, 1);
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(key2note[0][k], 255);
        EXPECT_EQ(key2tone[0][k], 255);
    }
    EXPECT_EQ(key2note[0][5], 0);
    EXPECT_EQ(key2note[0][10], 5);
    SemitoneKeyboard(0);
    EXPECT_EQ(isSemitoneKb, 0);
    // Switching off restores the scale layout, with key 5 back at 57.
    EXPECT_EQ(key2note[0][5], 57);

    // The switch is refused on the chromatic scale, and again when no key is held.
    scaleType = 0;                      // "Chromatic"
    KeyboardBuild(3, 0);
    stBaseKeyNo = 7;
    SemitoneKeyboard(1);
    EXPECT_EQ(isSemitoneKb, 0);
    stBaseKeyNo = 255;                  // no key held
    scaleType = 1;
    SemitoneKeyboard(1);
    EXPECT_EQ(isSemitoneKb, 0);
}

TEST(SemitoneKeyboard, ALayoutBuildSwitchesItBack)
{
    StartedRig rig;
    rig.press(48);
    rig.press(47);
    ASSERT_EQ(isSemitoneKb, 1);
    // A row shift first switches the semitone layout back, then shifts: key 7 plays 72 and key 8
    // plays 74.
    rig.press(39);                      // a row shift restores first, then shifts
    EXPECT_EQ(isSemitoneKb, 0);
    EXPECT_EQ(key2note[0][7], 72);
    EXPECT_EQ(key2note[0][8], 74);
    rig.release(39);
    rig.release(47);
    rig.clearPorts();
    rig.release(48);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 60) });
}

TEST(StepEntry, SingleNoteEditReplacesTheLowestNote)
{
    StartedRig rig;
    // Single-note limit: pressing an empty step pad selects step 0 (phase 1) in single-note edit.
    isOneNoteLimit = 1;
    rig.press(0);                       // select step 0 (empty: no audition)
    ASSERT_EQ(stepPhase, 1u);
    ASSERT_EQ(isChordEdit, 0);
    rig.clearPorts();
    // The key's note goes into the step and is auditioned as the step; the key's own note never
    // sounds.
    rig.press(48);                      // 60 into the step, auditioned
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 60 }));
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 60, 95) }) << Hex(rig.inst());
    EXPECT_EQ(isPutNote, 1);
    rig.release(48);                    // the key itself never sounded
    rig.clearPorts();
    rig.press(50);                      // 64 replaces 60
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 64 }));
    // A new key replaces the step's note: 60 off, then 64 on.
    EXPECT_EQ(rig.inst(), (ByteList { NoteOff(0, 60), NoteOn(0, 64, 95) })) << Hex(rig.inst());
    rig.release(50);
    rig.clearPorts();
    rig.release(0);
    // Releasing the step pad ends the audition and the selection.
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 64) }) << Hex(rig.inst());
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, 255);
}

TEST(StepEntry, ChordEntryAndRemovalOfAPresentNote)
{
    StartedRig rig;
    // Chord edit keeps the notes in ascending order: 64, then 60, then 62 gives 60, 62, 64. Each
    // entry re-auditions the step: the old notes off, then all notes on in ascending order.
    isOneNoteLimit = 0;
    rig.press(0);
    ASSERT_EQ(isChordEdit, 1);
    rig.tap(50);                        // 64
    rig.tap(48);                        // 60
    rig.clearPorts();
    rig.tap(49);                        // 62
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 60, 62, 64 }));
    EXPECT_EQ(rig.inst(),
              (ByteList { NoteOff(0, 60), NoteOff(0, 64), NoteOn(0, 60, 95), NoteOn(0, 62, 95), NoteOn(0, 64, 95) }))
        << Hex(rig.inst());
    // the notes of the step under edit show amber on their keys
    EXPECT_EQ(dispBuf[0][48], D_AMBER);
    EXPECT_EQ(dispBuf[0][49], D_AMBER);
    EXPECT_EQ(dispBuf[0][50], D_AMBER);
    rig.clearPorts();
    // Tapping a note the step already holds removes it; the slots close up, so slot 2 becomes 255.
    rig.tap(49);                        // present in an ON step: removed
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 60, 64 }));
    EXPECT_EQ(rig.inst(),
              (ByteList { NoteOff(0, 60), NoteOff(0, 62), NoteOff(0, 64), NoteOn(0, 60, 95), NoteOn(0, 64, 95) }))
        << Hex(rig.inst());
    EXPECT_EQ(Step(0).notes[2], 255);
    rig.release(0);
}

TEST(StepEntry, AFullStepTakesNoFurtherNote)
{
    StartedRig rig;
    isOneNoteLimit = 0;
    // Six notes fill every slot, so a seventh is not stored, but the entry still clears the tie
    // and sets isPutNote.
    const u8 full[6] = { 60, 62, 64, 65, 67, 69 };
    std::copy(full, full + 6, Step(0).notes);
    Step(0).tieMute = 1;
    rig.press(0);
    rig.tap(KeyPad(14));                // 72
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 60, 62, 64, 65, 67, 69 }));
    EXPECT_EQ(Step(0).tieMute, 0);      // the rest of the entry still happens
    EXPECT_EQ(isPutNote, 1);
    rig.release(0);
}

TEST(StepEntry, APresentNoteOnAMutedOrTiedStepMakesItPlayAgain)
{
    // For tie (1) and mute (2), a note already in the step is kept rather than removed, and the
    // step plays again, with isPutNote 0.
    for (u8 tie : { (u8) 1, (u8) 2 })
    {
        SCOPED_TRACE(tie);
        StartedRig rig;
        Step(0).notes[0] = 60;
        Step(0).tieMute = tie;
        rig.press(0);
        rig.clearPorts();
        rig.tap(48);
        EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 60 }));
        EXPECT_EQ(Step(0).tieMute, 0);
        EXPECT_EQ(isPutNote, 0);
        EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 60, 95) }) << Hex(rig.inst());
        rig.release(0);
    }
}

TEST(StepEntry, ASkipStepFlashesTheKeyAndTakesNoNote)
{
    StartedRig rig;
    // A skip step takes no note: the key pad flashes amber and the step stays skip.
    Step(3).skip = 1;
    rig.press(3);
    rig.clearPorts();
    rig.press(48);
    EXPECT_TRUE(Notes(Step(3)).empty());
    EXPECT_EQ(dispFlash[48], D_AMBER);
    EXPECT_EQ(Step(3).skip, 1);
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
    rig.release(48);
    rig.release(3);
}

TEST(StepEntry, ANoteOnTheFirstStepOfARangeTiesTheRest)
{
    StartedRig rig;
    // Range 4..7 with target 4: the note goes into step 4 and the following steps of the range are
    // tied, except the skip step 6.
    Step(6).skip = 1;
    rig.press(4);
    rig.press(7);                       // range 4..7, target 4
    ASSERT_EQ(stepSelBegin, 4);
    ASSERT_EQ(stepSelEnd, 7);
    rig.tap(48);
    EXPECT_EQ(Notes(Step(4)), (std::vector<int> { 60 }));
    EXPECT_EQ(Step(4).tieMute, 0);
    EXPECT_EQ(Step(5).tieMute, 1);
    EXPECT_EQ(Step(6).tieMute, 0);      // SKIP stays SKIP
    EXPECT_EQ(Step(6).skip, 1);
    EXPECT_EQ(Step(7).tieMute, 1);
    EXPECT_EQ(Step(3).tieMute, 0);
    EXPECT_EQ(Step(8).tieMute, 0);
    rig.release(7);
    rig.release(4);
}

TEST(StepEntry, TheTieFollowsAWrappingRange)
{
    StartedRig rig;
    // The range runs from 30 over the end of the 32-step track to 1, so steps 31, 0 and 1 are
    // tied.
    rig.press(30);
    rig.press(1);                       // range 30..1 over the track end
    rig.tap(48);
    EXPECT_EQ(Notes(Step(30)), (std::vector<int> { 60 }));
    for (int s : { 31, 0, 1 })
        EXPECT_EQ(Step(s).tieMute, 1) << s;
    for (int s : { 2, 29 })
        EXPECT_EQ(Step(s).tieMute, 0) << s;
    rig.release(1);
    rig.release(30);
}

TEST(StepEntry, AStepPadWhileKeysPlayTakesTheNotesAndEditsOnRelease)
{
    StartedRig rig;
    // With keys held, a step pad writes their notes into step 5 and keeps its number in
    // altEditStepNo; releasing the last key turns this into a chord edit of step 5.
    rig.press(48);                      // 60
    rig.press(52);                      // 67
    rig.press(5);                       // both into step 5
    EXPECT_EQ(Notes(Step(5)), (std::vector<int> { 60, 67 }));
    EXPECT_EQ(altEditStepNo, 5);
    rig.release(48);
    rig.release(52);                    // last key: edit step 5
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(stepSelBegin, 5);
    EXPECT_EQ(stepSelEnd, 5);
    EXPECT_EQ(altEditStepNo, 255);
    EXPECT_EQ(isChordEdit, 1);
    rig.release(5);
}

// Fault: tapping pad 47 before any non-scale note was played left the
// keyboard-play state behind, and the next step pad cleared the step's tie,
// mute and skip bytes instead of selecting it.
TEST(MultipurposePads, Pad47WithoutANonScaleNoteLeavesStepPadsSelecting)
{
    // No non-scale note played yet (255): tapping pad 47 leaves phase 0, and the next step pad
    // selects normally, keeping the step's mute and its note.
    StartedRig rig;
    ASSERT_EQ(playedNonScaleNote, 255);
    Step(3).notes[0] = 60;
    Step(3).tieMute = 2;
    Step(3).skip = 0;
    rig.tap(47);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_TRUE(rig.inst().empty());
    rig.press(3);
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(stepSelBegin, 3);
    EXPECT_EQ(Step(3).tieMute, 2);
    EXPECT_EQ(Notes(Step(3)), (std::vector<int> { 60 }));
    rig.release(3);
}

TEST(MultipurposePads, Pad47PlaysTheLastNonScaleNote)
{
    StartedRig rig;
    // After the external 61, pad 47 plays it like a key in phase 3 and keeps it in playedNoteOnM2;
    // release ends it and resets playedNoteOnM2 and noteByKeyboardPad[28] to 255.
    rig.kbNote(61, true);
    rig.kbNote(61, false);
    ASSERT_EQ(playedNonScaleNote, 61);
    rig.clearPorts();
    rig.press(47);
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(0, 61, 95) });
    EXPECT_EQ(stepPhase, 3u);
    EXPECT_EQ(playedNoteOnM2, 61);
    EXPECT_TRUE(Contains(rig.ctrl(), Led(47, LED_GREEN))) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.release(47);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 61) });
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(playedNoteOnM2, 255);
    EXPECT_EQ(noteByKeyboardPad[28], 255);
}

TEST(MultipurposePads, Pad47InStepEditTogglesTheNonScaleNote)
{
    StartedRig rig;
    rig.kbNote(61, true);
    rig.kbNote(61, false);
    rig.press(0);
    rig.tap(48);                        // 60
    rig.clearPorts();
    // In step edit, pad 47 adds the last non-scale note; cntStepPreviewNonScale counts it and pad
    // 47 shows amber. A second tap removes it.
    rig.tap(47);                        // 61 in
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 60, 61 }));
    EXPECT_EQ(rig.inst(), (ByteList { NoteOff(0, 60), NoteOn(0, 60, 95), NoteOn(0, 61, 95) })) << Hex(rig.inst());
    EXPECT_EQ(cntStepPreviewNonScale, 1);
    EXPECT_EQ(dispBuf[0][47], D_AMBER);
    rig.tap(47);                        // and out again
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 60 }));
    rig.release(0);
}

TEST(MultipurposePads, Pad47WithTwoNonScaleNotesInTheStepDoesNothing)
{
    StartedRig rig;
    rig.kbNote(66, true);
    rig.kbNote(66, false);
    Step(0).notes[0] = 61;
    Step(0).notes[1] = 63;
    rig.press(0);
    // With two non-scale notes already in the step, pad 47 changes nothing, although the
    // remembered 66 is neither of them.
    ASSERT_EQ(cntStepPreviewNonScale, 2);
    rig.tap(47);
    EXPECT_EQ(Notes(Step(0)), (std::vector<int> { 61, 63 }));
    rig.release(0);
}

TEST(MultipurposePads, Pad55SwitchesAndTiesTheSelection)
{
    StartedRig rig;
    Step(1).notes[0] = 60;              // ON
    Step(2).notes[0] = 62;
    Step(2).tieMute = 2;                // MUTE
    rig.press(0);
    rig.press(2);                       // range 0..2
    // A tap on pad 55 switches each step of the range: off to tie, on to mute, mute back to
    // playing. A long press then ties them all.
    rig.tap(55);
    EXPECT_EQ(Step(0).tieMute, 1);      // OFF becomes TIE
    EXPECT_EQ(Step(1).tieMute, 2);      // ON becomes MUTE
    EXPECT_EQ(Step(2).tieMute, 0);      // MUTE plays again
    EXPECT_EQ(dispBuf[0][55], D_AMBER); // the target step is TIE
    rig.longPress(55);
    EXPECT_EQ(Step(0).tieMute, 1);
    EXPECT_EQ(Step(1).tieMute, 1);
    EXPECT_EQ(Step(2).tieMute, 1);
    rig.release(55);
    rig.release(2);
    rig.release(0);
}

TEST(MultipurposePads, Pad39EndsTheStepEditKeepingTheSelection)
{
    StartedRig rig;
    rig.press(3);
    rig.clearPorts();
    // Pad 39 in step edit ends the edit (phase 0) but keeps the selection and isOneStepSel while
    // it is held.
    rig.press(39);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(isOneStepSel, 1);
    EXPECT_EQ(stepSelBegin, 3);
    EXPECT_EQ(dispBuf[0][39], D_GREEN);
    rig.release(39);
    EXPECT_EQ(isOneStepSel, 0);
    rig.release(3);
}

TEST(KeyboardDisplay, StepNotesOffTheKeyboardLightTheShiftPads)
{
    StartedRig rig;
    // Keys span 48..95, so a step note below lights pad 63 amber and a note above lights pad 39
    // amber, next to key 7 on pad 48.
    Step(0).notes[0] = 29;              // below key 0 (48)
    Step(0).notes[1] = 60;
    Step(0).notes[2] = 100;             // above key 27 (95)
    rig.clearPorts();
    rig.press(0);
    EXPECT_EQ(rig.ctrlKeyboard(), (ByteList { Led(39, LED_AMBER), Led(48, LED_AMBER), Led(63, LED_AMBER) }))
        << Hex(rig.ctrl());
    rig.release(0);
}

TEST(KeyboardDisplay, NothingIsBelowTheKeyboardAtItsLowestPosition)
{
    StartedRig rig;
    // D major shifted to the bottom: key 7 plays 2 and keys 0..5 have no note, so pad 63 stays off
    // because no note lies below the keyboard.
    rootTone = 2;                       // D major: at the bottom, keys 0..5 have no note
    for (u8 t = 0; t < 4; ++t)
        KeyboardBuild(0, t);
    // Shifts down until the build refuses, i.e. returns something other than 1.
    while (KeyboardBuild(1, 0) == 1)
    {
    }
    ASSERT_EQ(key2note[0][0], 255);
    ASSERT_EQ(key2note[0][7], 2);
    Step(0).notes[0] = 2;
    rig.clearPorts();
    rig.press(0);
    EXPECT_EQ(rig.ctrlKeyboard(), ByteList { Led(48, LED_AMBER) }) << Hex(rig.ctrl());
    EXPECT_EQ(dispBuf[0][63], D_OFF);
    rig.release(0);
}

TEST(KeyboardDisplay, SelectionLengthSum)
{
    StartedRig rig;
    // 1 + 1/2 + 1/2 + 3/4 = 2 3/4
    Step(1).lenDiv = 2;
    Step(2).lenDiv = 2;
    Step(3).lenMul = 3;
    Step(3).lenDiv = 4;
    Step(4).skip = 1;                   // SKIP steps do not count
    Step(4).lenMul = 8;
    // The range 0..4 sums to 2 3/4 without the skip step: the whole part 2 is drawn on the sum
    // pads, and pad 62 amber marks a fraction while pad 38 stays off.
    rig.press(0);
    rig.press(4);
    ASSERT_EQ(stmDispPhase, 2);
    EXPECT_EQ(Shown(SUM_PADS), NumberPicture(2, 2, SUM_PADS));
    EXPECT_EQ(dispBuf[0][62], D_AMBER);
    EXPECT_EQ(dispBuf[0][38], D_OFF);
    rig.release(4);
    rig.release(0);
}

TEST(KeyboardDisplay, SelectionLengthWholeStepsHaveNoFraction)
{
    StartedRig rig;
    rig.press(0);
    rig.press(7);
    EXPECT_EQ(Shown(SUM_PADS), NumberPicture(8, 2, SUM_PADS));
    EXPECT_EQ(dispBuf[0][62], D_OFF);
    rig.release(7);
    rig.release(0);
}

// Fault: a divisor 0 stopped the sum with an error (255) although it counts
// as 1 everywhere else.
TEST(KeyboardDisplay, SelectionLengthCountsDivisorZeroAsOne)
{
    StartedRig rig;
    // Each divisor 0 counts as 1, so 1 + 2 shows 3 with no fraction.
    Step(0).lenDiv = 0;
    Step(1).lenDiv = 0;
    Step(1).lenMul = 2;
    rig.press(0);
    rig.press(1);
    EXPECT_EQ(Shown(SUM_PADS), NumberPicture(3, 2, SUM_PADS));
    rig.release(1);
    rig.release(0);
}

TEST(KeyboardDisplay, SelectionLengthOfOneHundredThirtyOrMoreShows255)
{
    StartedRig rig;
    // 32 steps times 5 make 160; any sum of 130 or more shows 255.
    for (int s = 0; s < 32; ++s)
        Step(s).lenMul = 5;             // 160 steps
    rig.press(0);
    rig.press(31);
    EXPECT_EQ(Shown(SUM_PADS), NumberPicture(255, 2, SUM_PADS));
    rig.release(31);
    rig.release(0);
}

TEST(KeyboardDisplay, StepLengthAfterALengthPress)
{
    StartedRig rig;
    rig.press(0);
    // A tap on Lg3 sets length 3; pressing it again while held gives 3/2, shown as the picture of
    // 32 with pads 43 and 59 amber. Release clears the length display.
    rig.tap(66);                        // Lg3: 3
    rig.press(66);                      // 3/2
    ASSERT_EQ(stmDispPhase, 1);
    EXPECT_EQ(Shown(LEN_PADS), NumberPicture(32, 1, LEN_PADS));
    EXPECT_EQ(dispBuf[0][43], D_AMBER);
    EXPECT_EQ(dispBuf[0][59], D_AMBER);
    rig.release(66);
    EXPECT_EQ(stmDispPhase, 0);
    rig.release(0);
}

// Fault: the length pictures took multiplier and divisor straight from the
// step's bytes; out-of-range values must stay inside the display buffers.
TEST(KeyboardDisplay, OutOfRangeLengthBytesStayInsideTheDisplay)
{
    StartedRig rig;
    // Out-of-range bytes: the length page must still light top pads 64..71 amber, and the forced
    // length picture must come out as 88 on the length pads.
    Step(0).lenMul = 200;
    Step(0).lenDiv = 250;
    rig.press(0);                       // length page
    ASSERT_EQ(topPadPage, 2u);
    for (int p = 64; p < 72; ++p)
        EXPECT_EQ(dispBuf[0][p], D_AMBER) << p;
    stmDispPhase = 1;
    DispByOpe();
    EXPECT_EQ(Shown(LEN_PADS), NumberPicture(88, 1, LEN_PADS));
    rig.release(0);
}

TEST(KeyboardDisplay, ThePlayingStepLightsItsKeysAndNotesAboveThePad39)
{
    StartedRig rig;
    Step(0).notes[0] = 60;
    Step(0).notes[1] = 100;             // above key 27
    // Play lights the step at the cursor at once: 60 on pad 48, red. The first tick adds pad 39
    // for the note above the keyboard, and one time base later the empty step 1 turns both off.
    rig.tap(72);                        // Play: the step at the cursor shows at once
    EXPECT_EQ(rig.ctrlKeyboard(), (ByteList { Led(48, LED_RED) })) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.ticks(1);                       // its step start finds the note above the keyboard
    EXPECT_EQ(rig.ctrlKeyboard(), (ByteList { Led(39, LED_RED) })) << Hex(rig.ctrl());
    rig.clearPorts();
    rig.ticks((int) timebase);          // step 1 is empty
    EXPECT_EQ(rig.ctrlKeyboard(), (ByteList { Led(39, LED_OFF), Led(48, LED_OFF) })) << Hex(rig.ctrl());
    rig.tap(72);
}

// Keyboard, multipurpose, step and top pads on the message thread while the
// tick procedure plays and redraws the keyboard on its own thread: once every
// pad is let go and playback stops, no note is left sounding.
TEST(KeyboardThreaded, PadsAgainstTicksLeaveNoNoteSounding)
{
    StartedRig rig;
    // Two blocks on track 1; notes every third step over 64 steps of tracks 0 and 1, two per step,
    // some outside the scale.
    td[1].blocks = 2;
    for (int t = 0; t < 2; ++t)
        for (int s = 0; s < 64; s += 3)
        {
            sd[t][s].notes[0] = (u8) (48 + s % 24);
            sd[t][s].notes[1] = (u8) (61 + s % 5);
        }
    rig.tap(72);

    // Ticks run on their own thread from here until stop(), racing the pad presses below.
    TickThread ticker;

    const u8 pads[] = { 56, 57, 58, 48, 49, 50, 51, 40, 41, 32, 38, 39, 47, 55, 63, 63, 39,
                        0, 1, 2, 3, 30, 31, 64, 65, 66, 68, 69, 70, 73 };
    // Fixed seed, so the press order repeats on every run; held[] makes each pad alternate between
    // press and release.
    std::mt19937 rng(7);
    bool held[NUM_PADS] = {};
    for (int i = 0; i < 4000; ++i)
    {
        const u8 pad = pads[rng() % std::size(pads)];
        if (held[pad])
            rig.release(pad);
        else
            rig.press(pad);
        held[pad] = !held[pad];
    }
    // Let go of every pad still held, stop playback and the ticker; then every note-on must have
    // its note-off and no note may still be flagged as played by a key.
    for (int p = 0; p < NUM_PADS; ++p)
        if (held[p])
            rig.release((u8) p);
    if (isPlay)
        rig.tap(72);
    ticker.stop();

    const ByteList sent = rig.inst();
    EXPECT_GT(sent.size(), 500u);       // keys, auditions and playback all sounded
    for (auto& [key, sounding] : Sounding(sent))
        EXPECT_FALSE(sounding) << "channel " << key.first << " note " << key.second;
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(isNotePlayedByKey[n], 0u) << n;
}
