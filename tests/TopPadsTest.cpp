// Top pads: tracks, blocks, track mutes and step lengths on their pages.
#include "KeyboardTestSupport.h"

namespace
{
// Returns a reference, so tests can both preset fields such as lenMul, lenDiv and skip and read
// them back after pressing pads.
stepData_t& TopStep(int s) { return sd[0][s]; }

// Pairs a step's multiplier and divisor so one EXPECT_EQ compares a whole length, and operator<<
// makes gtest print a failure as "mul/div".
struct Len
{
    int mul;
    int div;
    bool operator==(const Len& o) const { return mul == o.mul && div == o.div; }
};
std::ostream& operator<<(std::ostream& os, const Len& l) { return os << l.mul << "/" << l.div; }
Len LenOf(int s) { return { TopStep(s).lenMul, TopStep(s).lenDiv }; }

// Keeps only the controller messages for pads 64 to 71, so the checks ignore LED traffic on every
// other pad.
ByteList TopRow(const StartedRig& rig) { return rig.ctrlFor({ 64, 65, 66, 67, 68, 69, 70, 71 }); }
} // namespace

TEST(TopPadsLength, DivisorCyclesOfLg1ToLg5)
{
    // Each case lists the lengths step 0 should have after each tap on one pad, e.g. Lg1 goes 1/2,
    // 1/3, 1/4 and back to 1/1, while Lg5 stays 5/1 on both taps.
    struct Case
    {
        int pad;
        std::vector<Len> presses;
    };
    const Case cases[] = {
        { 64, { { 1, 2 }, { 1, 3 }, { 1, 4 }, { 1, 1 } } },
        { 65, { { 2, 1 }, { 2, 3 }, { 2, 1 } } },
        { 66, { { 3, 1 }, { 3, 2 }, { 3, 4 }, { 3, 1 } } },
        { 67, { { 4, 1 }, { 4, 3 }, { 4, 1 } } },
        { 68, { { 5, 1 }, { 5, 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pad);
        // A fresh rig per case, so the length left by one pad's cycle never becomes the start of
        // the next.
        StartedRig rig;
        // Holding a step pad turns the top row into the length page (page 2), which the assert
        // checks before any tap.
        rig.press(0);
        ASSERT_EQ(topPadPage, 2u);
        // The name is "Lg" plus pad minus 63, so pad 64 is "Lg1" and pad 68 is "Lg5".
        EXPECT_EQ(PadNameTopPads((u8) c.pad), "Lg" + juce::String(c.pad - 63));
        for (const Len& want : c.presses)
        {
            rig.tap((u8) c.pad);
            EXPECT_EQ(LenOf(0), want);
        }
        rig.release(0);
    }
}

TEST(TopPadsLength, TheTopRowShowsTheLength)
{
    StartedRig rig;
    rig.press(0);
    // At the default 1/1, entering the page lights Lg1 green and sends pad 68 as off.
    EXPECT_EQ(TopRow(rig), (ByteList { Led(64, LED_GREEN), Led(68, LED_OFF) })) << Hex(rig.ctrl());
    rig.tap(66);                        // 3
    // Cleared so the next check sees only the messages caused by pressing pad 66.
    rig.clearPorts();
    rig.press(66);                      // 3/2: three green, the last two amber
    EXPECT_EQ(TopRow(rig), (ByteList { Led(70, LED_AMBER), Led(71, LED_AMBER) })) << Hex(rig.ctrl());
    rig.release(66);
    rig.tap(66);                        // 3/4
    // At 3/4 the multiplier fills pads 64 to 66 green from the left and the divisor fills four
    // pads, 68 to 71, amber from the right, leaving 67 off.
    for (int p = 64; p < 72; ++p)
        EXPECT_EQ(dispBuf[0][p], p >= 68 ? D_AMBER : p <= 66 ? D_GREEN : D_OFF) << p;
    rig.clearPorts();
    // Letting go of the step pad returns the top row to page 0, where the active track's pad 64 is
    // amber.
    rig.release(0);                     // back to the track page
    EXPECT_EQ(topPadPage, 0u);
    EXPECT_EQ(TopRow(rig), (ByteList { Led(64, LED_AMBER), Led(65, LED_OFF), Led(66, LED_OFF), Led(69, LED_OFF),
                                       Led(70, LED_OFF), Led(71, LED_OFF) }))
        << Hex(rig.ctrl());
}

TEST(TopPadsLength, AppliedOverAWrappingSelection)
{
    StartedRig rig;
    rig.press(30);
    // Pressing 30 then 2 gives a selection that wraps past the last step back to 0, so it covers
    // five steps.
    rig.press(2);                       // 30, 31, 0, 1, 2
    ASSERT_EQ(stepSelBegin, 30);
    ASSERT_EQ(stepSelEnd, 2);
    rig.tap(66);
    for (int s : { 30, 31, 0, 1, 2 })
        EXPECT_EQ(LenOf(s), (Len { 3, 1 })) << s;
    // Steps 3 and 29 sit just outside both ends of the wrap and must keep 1/1.
    for (int s : { 3, 29 })
        EXPECT_EQ(LenOf(s), (Len { 1, 1 })) << s;
    rig.release(2);
    rig.release(30);
}

TEST(TopPadsLength, UnequalLengthsResetTheDivisorFirst)
{
    StartedRig rig;
    TopStep(0).lenMul = 2;
    TopStep(0).lenDiv = 3;
    TopStep(2).lenMul = 4;
    TopStep(3).skip = 1;                   // SKIP steps keep their length
    TopStep(3).lenMul = 7;
    rig.press(0);
    rig.press(3);                       // range 0..3
    // Steps 0 to 2 hold 2/3, 1/1 and 4/1, so there is no common length and isReqRstStD is raised.
    EXPECT_EQ(isReqRstStD, 1);
    for (int p = 64; p < 72; ++p)
        EXPECT_EQ(dispBuf[0][p], D_OFF) << p;   // no common length to show
    // The first tap sets 2/1 on every non-SKIP step of the range and clears isReqRstStD, instead
    // of stepping a divisor.
    rig.tap(65);                        // Lg2 on a 2/3 step: divisor back to 1
    for (int s : { 0, 1, 2 })
        EXPECT_EQ(LenOf(s), (Len { 2, 1 })) << s;
    EXPECT_EQ(LenOf(3), (Len { 7, 1 }));
    EXPECT_EQ(isReqRstStD, 0);
    // With the lengths now equal, Lg2 steps along its own cycle, 2/1 to 2/3.
    rig.tap(65);                        // now it cycles
    EXPECT_EQ(LenOf(1), (Len { 2, 3 }));
    rig.release(3);
    rig.release(0);
}

TEST(TopPadsLength, ASkipStepRefusesWithAGreenFlash)
{
    StartedRig rig;
    TopStep(0).skip = 1;
    rig.press(0);
    // The tap on a SKIP step leaves its length alone; pad 65 flashes green and stmDispPhase stays
    // 0.
    rig.tap(65);
    EXPECT_EQ(LenOf(0), (Len { 1, 1 }));
    EXPECT_EQ(dispFlash[65], D_GREEN);
    EXPECT_EQ(stmDispPhase, 0);
    rig.release(0);
}

TEST(TopPadsTracks, ATrackChangeReleasesHeldKeyboardNotes)
{
    StartedRig rig;
    // Pad 48 plays note 60 on channel 0 while track 0 is active.
    rig.press(48);                      // 60 on track 0
    rig.clearPorts();
    rig.press(65);
    EXPECT_EQ(actvTrk, 1);
    // The held note is ended on the old track's channel before the switch.
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 60) }) << Hex(rig.inst());
    EXPECT_EQ(TopRow(rig), (ByteList { Led(64, LED_OFF), Led(65, LED_AMBER) })) << Hex(rig.ctrl());
    EXPECT_TRUE(Contains(rig.ctrl(), Led(48, LED_OFF))) << Hex(rig.ctrl());
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(isTPMLock, 1);
    // isTPMLock is raised while a top pad is held and cleared when it is released.
    rig.release(65);
    EXPECT_EQ(isTPMLock, 0);
    rig.clearPorts();
    rig.release(48);
    // The note was already ended at the track change, so releasing its key sends nothing.
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
    rig.press(48);                      // now on track 1, channel 1
    EXPECT_EQ(rig.inst(), ByteList { NoteOn(1, 60, 95) }) << Hex(rig.inst());
    rig.release(48);
}

TEST(TopPadsTracks, ATrackChangeRestoresTheSemitoneKeyboardsTrack)
{
    StartedRig rig;
    rig.press(48);
    // Pad 47, pressed while 48 is held, turns on the semitone keyboard.
    rig.press(47);
    ASSERT_EQ(isSemitoneKb, 1);
    rig.release(47);
    rig.press(65);
    EXPECT_EQ(isSemitoneKb, 0);
    // The track change turns that mode off and restores the key tables, e.g. key 8 plays 62 again
    // and note 61 has no key (255).
    EXPECT_EQ(key2note[0][8], 62);
    EXPECT_EQ(note2key[0][61], 255);
    rig.release(65);
    rig.release(48);
}

TEST(TopPadsTracks, ATrackChangeClearsTheSelection)
{
    StartedRig rig;
    rig.press(3);
    rig.press(5);
    rig.release(5);
    rig.release(3);                     // range 3..5 stays selected
    ASSERT_EQ(stepSelBegin, 3);
    // Tapping the active track's own pad still clears the selection, so both ends become 255.
    rig.tap(64);                        // same track: the change runs all the same
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepSelEnd, 255);
    EXPECT_EQ(actvTrk, 0);
}

TEST(TopPadsTracks, MuteOnTheShiftPage)
{
    StartedRig rig;
    // Shift with no selection shows page 1, where a green pad marks a track that is not muted.
    rig.press(73);                      // Shift with nothing selected
    ASSERT_EQ(topPadPage, 1u);
    EXPECT_EQ(TopRow(rig), (ByteList { Led(64, LED_GREEN), Led(65, LED_GREEN), Led(66, LED_GREEN), Led(67, LED_GREEN) }))
        << Hex(rig.ctrl());
    rig.clearPorts();
    // On this page a track pad toggles that track's mute and leaves actvTrk unchanged; the muted
    // track's LED turns off.
    rig.press(65);
    EXPECT_EQ(td[1].mute, 1);
    EXPECT_EQ(actvTrk, 0);
    EXPECT_EQ(TopRow(rig), ByteList { Led(65, LED_OFF) }) << Hex(rig.ctrl());
    rig.release(65);
    rig.tap(65);
    EXPECT_EQ(td[1].mute, 0);
    rig.tap(67);
    EXPECT_EQ(td[3].mute, 1);
    rig.clearPorts();
    rig.release(73);
    EXPECT_EQ(topPadPage, 0u);
    EXPECT_EQ(TopRow(rig), (ByteList { Led(64, LED_AMBER), Led(65, LED_OFF), Led(66, LED_OFF) })) << Hex(rig.ctrl());
}

TEST(TopPadsTracks, SnapshotModeRefusesAnotherTrack)
{
    StartedRig rig;
    // In snapshot mode only the active track can be used.
    ModeSwitch(VM_SNAPSHOT);
    rig.press(66);
    EXPECT_EQ(actvTrk, 0);
    // Another track's pad is refused with an amber flash.
    EXPECT_EQ(dispFlash[66], D_AMBER);
    rig.release(66);
    rig.press(64);                      // the active track's own pad does nothing
    EXPECT_EQ(dispFlash[64], D_OFF);
    rig.release(64);
}

TEST(TopPadsTracks, ASelectedCommandLeavesTracksAndBlocksAlone)
{
    StartedRig rig;
    // With cmdMenu set to a nonzero command, track pads do not change the track.
    cmdMenu = 44;
    rig.press(65);
    EXPECT_EQ(actvTrk, 0);
    EXPECT_EQ(isTPMLock, 1);            // the lock still follows the pad
    rig.release(65);
    EXPECT_EQ(isTPMLock, 0);
}

TEST(TopPadsBlocks, ABlockBeyondTheTrackFlashesAmber)
{
    StartedRig rig;
    // With two blocks, "Bl3" on pad 70 is past the end of track 0.
    td[0].blocks = 2;
    rig.clearPorts();
    rig.press(70);                      // "Bl3"
    EXPECT_EQ(actvBlk[0], 0);
    EXPECT_EQ(dispFlash[70], D_AMBER);
    EXPECT_EQ(isFollow[0], 0u);         // the display stops following all the same
    EXPECT_EQ(isFollow[1], 1u);
    // The refusal sends nothing for the top row right away; the flash only reaches the pad on the
    // next 100 ms poll.
    EXPECT_TRUE(TopRow(rig).empty()) << Hex(rig.ctrl());
    rig.release(70);
    rig.clearPorts();
    Polling100ms();                     // the flash shows
    EXPECT_TRUE(Contains(rig.ctrl(), Led(70, LED_AMBER))) << Hex(rig.ctrl());
}

TEST(TopPadsBlocks, AnotherBlockIsShownAndKeyboardNotesEnd)
{
    StartedRig rig;
    td[0].blocks = 2;
    rig.press(48);
    rig.clearPorts();
    rig.press(69);                      // "Bl2"
    // "Bl2" is within range, so block index 1 is shown and the held keyboard note is ended.
    EXPECT_EQ(actvBlk[0], 1);
    EXPECT_EQ(isFollow[0], 0u);
    EXPECT_EQ(rig.inst(), ByteList { NoteOff(0, 60) }) << Hex(rig.inst());
    EXPECT_EQ(TopRow(rig), (ByteList { Led(68, LED_OFF), Led(69, LED_AMBER) })) << Hex(rig.ctrl());
    rig.release(69);
    rig.release(48);
    isFollow[0] = 1;
    // Tapping the block already shown changes nothing except turning follow off again.
    rig.tap(69);                        // the shown block: no change, follow off
    EXPECT_EQ(actvBlk[0], 1);
    EXPECT_EQ(isFollow[0], 0u);
}

TEST(TopPadsLock, StepsSelectedWhileATopPadIsHeldKeepTheTrackPage)
{
    StartedRig rig;
    rig.press(64);
    // A step pressed while a top pad is held starts step selection but keeps page 0, where step
    // pressed alone would open the length page.
    rig.press(3);
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(topPadPage, 0u);
    rig.release(3);
    rig.release(64);
    EXPECT_EQ(isTPMLock, 0);
}

TEST(TopPadsLock, ReleasingTheBlockPadAfterTheStepsEndsTheSelectionPhase)
{
    StartedRig rig;
    rig.press(68);
    rig.press(3);
    // With the block pad still held, releasing the step leaves stepPhase at 1 and the step pads
    // suspended.
    rig.release(3);                     // the step pads suspend while the block pad is held
    EXPECT_EQ(isSuspendNEUT, 1);
    EXPECT_EQ(stepPhase, 1u);
    // Releasing the block pad ends the selection phase and clears the suspension and the lock.
    rig.release(68);
    EXPECT_EQ(isTPMLock, 0);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(isSuspendNEUT, 0);
    EXPECT_EQ(stmDispPhase, 0);
}

TEST(TopPadsMisc, NamesFollowThePage)
{
    StartedRig rig;
    const struct
    {
        u32 page;
        const char* names[8];
    } table[] = {
        { 0, { "Tr1", "Tr2", "Tr3", "Tr4", "Bl1", "Bl2", "Bl3", "Bl4" } },
        { 1, { "Tr1", "Tr2", "Tr3", "Tr4", "Bl1", "Bl2", "Bl3", "Bl4" } },
        { 2, { "Lg1", "Lg2", "Lg3", "Lg4", "Lg5", "Lg6", "Lg7", "Lg8" } },
        { 3, { "", "", "", "", "", "", "", "" } },
    };
    for (const auto& row : table)
    {
        topPadPage = row.page;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(PadNameTopPads((u8) (64 + i)), juce::String(row.names[i])) << row.page << " " << i;
        // Pads 63 and 72 lie outside the top row and have no name on any page.
        EXPECT_EQ(PadNameTopPads(63), juce::String());
        EXPECT_EQ(PadNameTopPads(72), juce::String());
    }
}

TEST(TopPadsMisc, NothingWhileAStepIsEditedFromTheKeyboard)
{
    StartedRig rig;
    rig.press(48);
    // A step pressed while a keyboard pad is held starts alternative step entry for step 5.
    rig.press(5);                       // alternative step entry
    ASSERT_EQ(altEditStepNo, 5);
    // During that entry a top pad is ignored completely; even isTPMLock stays 0.
    rig.press(65);
    EXPECT_EQ(actvTrk, 0);
    EXPECT_EQ(isTPMLock, 0);
    rig.release(65);
    rig.release(5);
    rig.release(48);
}
