// The layered display: LED values and message forms of every controller
// type, change-only sending, layer precedence, pacing of the General
// Controller, start-up messages and the composition of the view modes.
#include "DisplayRig.h"
#include <map>
#include <thread>

namespace
{
// Light one pad in the Main mode's base layer and merge.
ByteList LightPad(DisplayRig& rig, int pad, disp_t colour)
{
    // Clearing the ports first leaves only this one merge's messages in the returned list. Phase 0
    // is passed so the blink phase stays as it was.
    rig.clearPorts();
    dispBuf[VM_MAIN][pad] = colour;
    DispFinal(0);
    return rig.ctrl();
}

// Counts messages whose first byte is the given status. Empty messages are skipped before their
// first byte is read.
int CountStatus(const ByteList& list, uint8_t status)
{
    int n = 0;
    for (auto& m : list)
        n += !m.empty() && m[0] == status;
    return n;
}
}  // namespace

// ---------------------------------------------------------------------------
// Message forms per controller type and pad group
// ---------------------------------------------------------------------------

struct EncodingCase
{
    u32 type;
    int pad;
    disp_t colour;
    // The single message the merge should send when the pad turns to the colour, starting from
    // dark.
    Bytes expected;
};

// The numbers follow DocumentedNumber. On type 0, pad 10 is row 1, column 2, so 16*1+2 = 18, and
// pad 79 is 16*7+8 = 120. On type 1, pad 0 is 10*(8-0)+1 = 81 and pad 79 is 10*(8-7)+9 = 19. On
// type 2, pad 76 is 10*(8-4)+9 = 49 and is sent by CC. On type 3, pad 10 is 8*(7-1)+2 = 50.
TEST(DisplayOutput, EachControllerTypeLightsEachPadGroupWithItsOwnMessage)
{
    // High brightness (the default), no custom colours.
    const std::vector<EncodingCase> cases = {
        // Launchpad MK1: grid and right column by note, top row by CC 104..111.
        { 0, 10, D_AMBER, B({ 0x90, 18, 51 }) },
        { 0, 40, D_GREEN, B({ 0x90, 80, 48 }) },
        { 0, 64, D_RED, B({ 0xB0, 104, 3 }) },
        { 0, 71, D_GREEN, B({ 0xB0, 111, 48 }) },
        { 0, 72, D_RED, B({ 0x90, 8, 3 }) },
        { 0, 79, D_AMBER, B({ 0x90, 120, 51 }) },
        // Launchpad MK2.
        { 1, 0, D_RED, B({ 0x90, 81, 5 }) },
        { 1, 10, D_GREEN, B({ 0x90, 73, 21 }) },
        { 1, 56, D_AMBER, B({ 0x90, 11, 9 }) },
        { 1, 67, D_AMBER, B({ 0xB0, 107, 9 }) },
        { 1, 72, D_GREEN, B({ 0x90, 89, 21 }) },
        { 1, 79, D_RED, B({ 0x90, 19, 5 }) },
        // Launchpad Pro / X / Mini MK3: top row and right column by CC.
        { 2, 10, D_RED, B({ 0x90, 73, 5 }) },
        { 2, 64, D_GREEN, B({ 0xB0, 91, 21 }) },
        { 2, 72, D_RED, B({ 0xB0, 89, 5 }) },
        { 2, 76, D_AMBER, B({ 0xB0, 49, 9 }) },
        // APC mini: every pad by note.
        { 3, 0, D_RED, B({ 0x90, 56, 3 }) },
        { 3, 10, D_GREEN, B({ 0x90, 50, 1 }) },
        { 3, 56, D_AMBER, B({ 0x90, 0, 5 }) },
        { 3, 64, D_RED, B({ 0x90, 64, 3 }) },
        { 3, 72, D_GREEN, B({ 0x90, 82, 1 }) },
        { 3, 79, D_AMBER, B({ 0x90, 89, 5 }) },
        // General Controller: pad n is note n, colours from the settings (5, 0, 1, 6).
        { 4, 10, D_RED, B({ 0x90, 10, 0 }) },
        { 4, 40, D_GREEN, B({ 0x90, 40, 1 }) },
        { 4, 64, D_AMBER, B({ 0x90, 64, 6 }) },
        { 4, 79, D_AMBER, B({ 0x90, 79, 6 }) },
    };
    for (auto& k : cases)
    {
        SCOPED_TRACE("type " + std::to_string(k.type) + " pad " + std::to_string(k.pad));
        // Each case builds a fresh rig, so UseController fills the pad map row of that case's
        // type.
        DisplayRig rig(k.type);
        LightPad(rig, k.pad, D_OFF);  // start dark, whatever the pad showed
        // Comparing the hex text keeps a failure readable.
        EXPECT_EQ(Hex(LightPad(rig, k.pad, k.colour)), Hex(ByteList { k.expected }));
        // And back to dark.
        Bytes off = k.expected;
        // The off message differs from the lit one only in its last byte, the LED value of D_OFF.
        // On type 4 that is 5, from the colour settings.
        off.back() = dispByte[D_OFF];
        EXPECT_EQ(Hex(LightPad(rig, k.pad, D_OFF)), Hex(ByteList { off }));
    }
}

struct LevelCase
{
    u32 type;
    u8 bright;
    // Given to isUseCLP, which turns the custom colours on.
    u32 custom;
    std::vector<int> bytes;  // OFF, RED, GREEN, AMBER
};

// Types 1 and 2 with custom on use dispColorLP; type 4 always uses dispColorPC. Types 0 and 3
// ignore the custom setting. On type 0, amber is red plus green (1+16 = 17, 3+48 = 51), and
// brightness 7 gives the same values as 2. On types 1 and 2, each brightness step lowers every lit
// value by one (7, 23, 11 become 5, 21, 9). Type 3 ignores brightness.
TEST(DisplayOutput, LedValuesFollowTypeBrightnessAndCustomColours)
{
    dispColorLP[0] = 1;
    dispColorLP[1] = 72;
    dispColorLP[2] = 87;
    dispColorLP[3] = 99;
    dispColorPC[0] = 12;
    dispColorPC[1] = 34;
    dispColorPC[2] = 56;
    dispColorPC[3] = 78;
    const std::vector<LevelCase> cases = {
        { 0, 0, 0, { 0, 1, 16, 17 } },   { 0, 1, 0, { 0, 2, 32, 34 } },   { 0, 2, 0, { 0, 3, 48, 51 } },
        { 0, 7, 0, { 0, 3, 48, 51 } },   { 0, 0, 1, { 0, 1, 16, 17 } },   { 1, 0, 0, { 0, 7, 23, 11 } },
        { 1, 1, 0, { 0, 6, 22, 10 } },   { 1, 2, 0, { 0, 5, 21, 9 } },    { 2, 0, 0, { 0, 7, 23, 11 } },
        { 2, 2, 0, { 0, 5, 21, 9 } },    { 1, 0, 1, { 1, 72, 87, 99 } },  { 2, 2, 1, { 1, 72, 87, 99 } },
        { 3, 0, 0, { 0, 3, 1, 5 } },     { 3, 2, 1, { 0, 3, 1, 5 } },     { 4, 0, 0, { 12, 34, 56, 78 } },
        { 4, 2, 1, { 12, 34, 56, 78 } },
    };
    for (auto& k : cases)
    {
        SCOPED_TRACE("type " + std::to_string(k.type) + " bright " + std::to_string(k.bright) + " custom "
                     + std::to_string(k.custom));
        // SetDispVal reads these three globals to recompute dispByte.
        midiCtrlType = k.type;
        dispBright = k.bright;
        isUseCLP = k.custom;
        SetDispVal();
        EXPECT_EQ((std::vector<int> { dispByte[0], dispByte[1], dispByte[2], dispByte[3] }), k.bytes);
    }
}

// A custom value of 200 goes out as 127, so the third byte of the message never has its high bit
// set.
TEST(DisplayOutput, CustomColoursReachTheWireAndStayMidiDataBytes)
{
    dispBright = 0;
    isUseCLP = 1;
    dispColorLP[2] = 87;
    dispColorLP[3] = 200;  // out of range in memory: never a status byte on the wire
    DisplayRig rig(1);
    // Pad 10 on type 1 is note 10*7+1+2 = 73.
    EXPECT_EQ(LightPad(rig, 10, D_GREEN), (ByteList { B({ 0x90, 73, 87 }) }));
    EXPECT_EQ(LightPad(rig, 10, D_AMBER), (ByteList { B({ 0x90, 73, 127 }) }));
}

TEST(DisplayOutput, JavaScriptControlledSendsNothingButTheModelFollows)
{
    // These values are seeded so the test can see that setting up type 5 leaves dispByte
    // untouched.
    dispByte[0] = 9;
    dispByte[1] = 8;
    dispByte[2] = 7;
    dispByte[3] = 6;
    // For type 5, UseController writes no pad map row, because the `type < 5` check skips every
    // pad.
    DisplayRig rig(5);
    // The LED values of the type before stay as they were.
    EXPECT_EQ((std::vector<int> { dispByte[0], dispByte[1], dispByte[2], dispByte[3] }), (std::vector<int> { 9, 8, 7, 6 }));
    // A forced full resend still sends nothing on type 5.
    SetDispVal();
    dispBuf[VM_MAIN][10] = D_RED;
    dispBuf[VM_MAIN][64] = D_GREEN;
    dispBuf[VM_MAIN][75] = D_AMBER;
    DispFinal(0);
    EXPECT_TRUE(rig.ctrl().empty()) << Hex(rig.ctrl());
    EXPECT_EQ(dispData[10], D_RED);
    EXPECT_EQ(dispData[64], D_GREEN);
    EXPECT_EQ(dispData[75], D_AMBER);
    // The model changed, so the merge counts one repaint even though no message left.
    EXPECT_EQ(rig.repaints, 1);
    // Type 5 has no start-up messages either.
    InitController();
    EXPECT_TRUE(rig.ctrl().empty());
}

// ---------------------------------------------------------------------------
// Change-only sending
// ---------------------------------------------------------------------------

TEST(DisplayOutput, OnlyChangedPadsAreSentAfterAFullResend)
{
    // Without settling, the full resend that the constructor's SetDispVal asked for is still
    // pending, so the first merge sends all 80 pads.
    DisplayRig rig(3, false);
    dispBuf[VM_MAIN][5] = D_GREEN;
    DispFinal(0);
    EXPECT_EQ(rig.ctrl().size(), 80u) << "the merge after SetDispVal resends every pad";
    EXPECT_EQ(rig.repaints, 1);

    rig.clearPorts();
    // Nothing changed since the last merge, so nothing is sent.
    DispFinal(0);
    EXPECT_TRUE(rig.ctrl().empty()) << Hex(rig.ctrl());
    EXPECT_EQ(rig.repaints, 1) << "no repaint when nothing changed";

    // On the APC mini, pad 20 is row 2, column 4, which gives 8*(7-2)+4 = 44. Amber there is 5.
    EXPECT_EQ(LightPad(rig, 20, D_AMBER), (ByteList { B({ 0x90, 44, 5 }) }));
    EXPECT_EQ(rig.repaints, 2);

    // SetDispVal again: all 80 once more, unchanged pads included.
    rig.clearPorts();
    // SetDispVal resets the model to all OFF, so the next merge treats every pad as changed.
    SetDispVal();
    for (auto d : dispData)
        EXPECT_EQ(d, D_OFF);
    DispFinal(0);
    const auto all = rig.ctrl();
    ASSERT_EQ(all.size(), 80u);
    // The full resend goes in pad order. Pad 5 is note 8*7+5 = 61, green on the APC mini is 1, and
    // pad 0 (note 56) goes out dark as 0.
    EXPECT_EQ(all[5], B({ 0x90, 61, 1 }));
    EXPECT_EQ(all[20], B({ 0x90, 44, 5 }));
    EXPECT_EQ(all[0], B({ 0x90, 56, 0 }));
}

TEST(DisplayOutput, FullResendOfALaunchpadMk1NeverSendsANoteForTheTopRow)
{
    // The pad maps keep 0 for the top row of the first two Launchpad types
    // (they are addressed by control number).
    for (u32 type : { 0u, 1u })
    {
        SCOPED_TRACE(type);
        DisplayRig rig(type, false);
        // DocumentedNumber gives 255 for pads 64..71 on types 0 and 1, so UseController never
        // writes those entries.
        for (int p = 64; p < 72; ++p)
            ASSERT_EQ(PAD2CONTROLLER[type][p], 0);
        FillLayer(dispBuf[VM_MAIN], D_RED);
        DispFinal(0);
        const auto sent = rig.ctrl();
        ASSERT_EQ(sent.size(), 80u);
        // The top row goes as eight CC messages and the other 72 pads as notes.
        EXPECT_EQ(CountStatus(sent, 0xB0), 8);
        EXPECT_EQ(CountStatus(sent, 0x90), 72);
        for (int p = 64; p < 72; ++p)
            EXPECT_EQ(sent[(size_t) p], B({ 0xB0, p + 40, dispByte[D_RED] }));
        int noteZero = 0;
        for (auto& m : sent)
            noteZero += m[0] == 0x90 && m[1] == 0;
        // MK1 pad 0 is 16*0+0 = 0. On the MK2 the lowest grid note is 11.
        EXPECT_EQ(noteZero, type == 0 ? 1 : 0) << "only the MK1's pad 0 is note 0";
    }
}

TEST(DisplayOutput, APadWithoutAControllerNumberSendsNothingButIsShown)
{
    DisplayRig rig(4);
    PAD2CONTROLLER[4][10] = 255;
    // The running pause of the General Controller, expected after the changed pad.
    progctrlIntervalRT = 3;
    EXPECT_TRUE(LightPad(rig, 10, D_RED).empty());
    EXPECT_EQ(dispData[10], D_RED);
    EXPECT_EQ(rig.pauses(), std::vector<int> { 3 }) << "the pause follows every changed pad, sent or not";
}

// ---------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------

TEST(DisplayLayers, BlinkFlashAndTopmostLayOverTheBaseInOrder)
{
    DisplayRig rig(0);
    const int p = 12;
    dispBuf[VM_MAIN][p] = D_GREEN;
    // Phase 1 is the phase in which blink marks show.
    DispFinal(1);
    EXPECT_EQ(dispData[p], D_GREEN);

    // A blink mark shows in phase 1 only; OFF marks let the base through.
    dispBlink[VM_MAIN][40] = D_RED;
    DispFinal(1);
    EXPECT_EQ(dispData[40], D_RED);
    // Phase 2 hides the mark, and phase 0 then keeps phase 2.
    DispFinal(2);
    EXPECT_EQ(dispData[40], D_OFF);
    DispFinal(0);
    EXPECT_EQ(dispData[40], D_OFF) << "phase 0 keeps the phase";
    DispFinal(1);
    EXPECT_EQ(dispData[40], D_RED);
    // The blink mark on pad 40 leaves pad 12's base untouched.
    EXPECT_EQ(dispData[p], D_GREEN);

    // Flash over blink and base.
    dispBlink[VM_MAIN][40] = D_RED;
    dispBuf[VM_MAIN][40] = D_GREEN;
    // Flash is laid over both blink and base.
    dispFlashBuf[40] = D_AMBER;
    DispFinal(1);
    EXPECT_EQ(dispData[40], D_AMBER);
    // With the flash cleared and phase 2 hiding the blink, the base shows.
    dispFlashBuf[40] = D_OFF;
    DispFinal(2);
    EXPECT_EQ(dispData[40], D_GREEN);

    // Topmost over everything; OFF hides, transparent lets through.
    dispFlashBuf[40] = D_AMBER;
    // A topmost OFF hides the amber flash. Pad 40 on type 0 is note 16*5 = 80, sent with value 0.
    dispTopmost[40] = D_OFF;
    rig.clearPorts();
    DispFinal(1);
    EXPECT_EQ(dispData[40], D_OFF);
    EXPECT_EQ(rig.ctrl(), (ByteList { B({ 0x90, 80, 0 }) }));
    dispTopmost[40] = D_RED;
    DispFinal(1);
    EXPECT_EQ(dispData[40], D_RED);
    // Transparent lets the flash below show again.
    dispTopmost[40] = D_TRANS;
    DispFinal(1);
    EXPECT_EQ(dispData[40], D_AMBER);
}

TEST(DisplayLayers, OnlyTheCurrentModesLayersAreShown)
{
    DisplayRig rig(0);
    // Each view mode has its own base layer; only viewMode's layer reaches dispData.
    dispBuf[VM_COMMAND][3] = D_RED;
    dispBuf[VM_MAIN][3] = D_GREEN;
    viewMode = VM_COMMAND;
    DispFinal(0);
    EXPECT_EQ(dispData[3], D_RED);
    viewMode = VM_MAIN;
    DispFinal(0);
    EXPECT_EQ(dispData[3], D_GREEN);
}

TEST(DisplayLayers, BlinkMarksOfTheDisplayedBlockComeFromTheStepLayer)
{
    DisplayRig rig(0);
    actvTrk = 2;
    actvBlk[2] = 1;
    // The step layer holds 32 marks per block, so block 1, pad 5 is index 37.
    dispBlinkLS[VM_MAIN][32 + 5] = D_AMBER;  // step 37: pad 5 of block 1
    dispBlinkLS[VM_MAIN][5] = D_RED;         // step 5: not displayed
    DispFinal(1);
    EXPECT_EQ(dispData[5], D_AMBER);
    actvBlk[2] = 0;
    DispFinal(1);
    EXPECT_EQ(dispData[5], D_RED);
    // With a block index out of range, pad 5 keeps the red it showed before.
    actvBlk[2] = 200;  // no such block: the marks are left as they are
    DispFinal(1);
    EXPECT_EQ(dispData[5], D_RED);
}

TEST(DisplayLayers, ValuesOutsideTheColoursShowAsOff)
{
    DisplayRig rig(0);
    // Neither value is one of the four colours, so both show as OFF.
    dispBuf[VM_MAIN][7] = D_TRANS;  // transparent belongs to the topmost layer only
    dispBuf[VM_MAIN][8] = (disp_t) 77;
    rig.clearPorts();
    DispFinal(0);
    EXPECT_EQ(dispData[7], D_OFF);
    EXPECT_EQ(dispData[8], D_OFF);
    // Both pads were already dark, so change-only sending sends nothing.
    EXPECT_TRUE(rig.ctrl().empty());
}

TEST(DisplayLayers, AnUnknownViewModeMergesNothing)
{
    DisplayRig rig(0);
    // Mode 9 is none of the view modes, so neither the merge nor the composition sends anything.
    viewMode = (viewMode_t) 9;
    dispBuf[VM_MAIN][0] = D_RED;
    DispFinal(0);
    DispByOpe();
    EXPECT_TRUE(rig.ctrl().empty());
    // The globals are shared with later tests, so the mode is put back.
    viewMode = VM_MAIN;
}

// ---------------------------------------------------------------------------
// General Controller
// ---------------------------------------------------------------------------

TEST(DisplayGeneralController, EveryChangedPadIsFollowedByTheRunningPause)
{
    // With the start-up interval off, the running pause is used from the first merge.
    progctrlIntervalEn = 0;
    progctrlIntervalRT = 1;
    DisplayRig rig(4, false);
    // The pending full resend sends 80 pads, each followed by a pause of 1.
    DispFinal(0);
    EXPECT_EQ(rig.pauses(), std::vector<int>(80, 1));
    rig.clearPauses();
    dispBuf[VM_MAIN][3] = D_RED;
    dispBuf[VM_MAIN][4] = D_RED;
    DispFinal(0);
    EXPECT_EQ(rig.pauses(), (std::vector<int> { 1, 1 }));
    rig.clearPauses();
    // A merge with no changed pad pauses nowhere.
    DispFinal(0);
    EXPECT_TRUE(rig.pauses().empty());
}

TEST(DisplayGeneralController, TheFirstTwoMergesUseTheStartUpPause)
{
    // With the start-up interval on, SE is used for the first two merges, then RT.
    progctrlIntervalEn = 1;
    progctrlIntervalSE = 10;
    progctrlIntervalRT = 2;
    DisplayRig rig(4, false);
    DispFinal(0);  // merge 1: the full resend
    EXPECT_EQ(rig.pauses(), std::vector<int>(80, 10));
    rig.clearPauses();
    LightPad(rig, 1, D_RED);  // merge 2
    EXPECT_EQ(rig.pauses(), std::vector<int> { 10 });
    rig.clearPauses();
    LightPad(rig, 2, D_RED);  // merge 3 and after
    LightPad(rig, 3, D_RED);
    EXPECT_EQ(rig.pauses(), (std::vector<int> { 2, 2 }));
    rig.clearPauses();
    // A pause of 0 sends no pause at all.
    progctrlIntervalRT = 0;
    LightPad(rig, 4, D_RED);
    EXPECT_TRUE(rig.pauses().empty()) << "0 means no pause";
}

TEST(DisplayGeneralController, TheNoteOffFormReplacesOnlyTheOffMessage)
{
    // Out selection 1 sends dark pads as note off (0x80) with velocity 0; lit pads keep the
    // note-on form.
    progctrlOutSel = 1;
    DisplayRig rig(4);
    EXPECT_EQ(LightPad(rig, 30, D_RED), (ByteList { B({ 0x90, 30, 0 }) }));
    EXPECT_EQ(LightPad(rig, 30, D_GREEN), (ByteList { B({ 0x90, 30, 1 }) }));
    EXPECT_EQ(LightPad(rig, 30, D_AMBER), (ByteList { B({ 0x90, 30, 6 }) }));
    EXPECT_EQ(LightPad(rig, 30, D_OFF), (ByteList { B({ 0x80, 30, 0 }) }));
    progctrlOutSel = 0;
    LightPad(rig, 31, D_RED);
    // Out selection 0 sends dark as a note on with the OFF value 5.
    EXPECT_EQ(LightPad(rig, 31, D_OFF), (ByteList { B({ 0x90, 31, 5 }) }));
}

TEST(DisplayGeneralController, OtherTypesNeverPause)
{
    // Even with the interval settings on, types 0..3 and 5 pause nowhere.
    progctrlIntervalEn = 1;
    progctrlIntervalRT = 5;
    for (u32 type : { 0u, 1u, 2u, 3u, 5u })
    {
        DisplayRig rig(type, false);
        DispFinal(0);
        LightPad(rig, 9, D_GREEN);
        EXPECT_TRUE(rig.pauses().empty()) << type;
    }
}

// ---------------------------------------------------------------------------
// Start-up messages
// ---------------------------------------------------------------------------

TEST(DisplayController, StartUpMessagesOfEachType)
{
    // Types 0 to 2 each send their own start-up messages; types 3 to 5 send none.
    const std::vector<std::pair<u32, ByteList>> cases = {
        { 0, { B({ 0xB0, 0x00, 0x00 }), B({ 0xB0, 0x00, 0x01 }) } },
        { 1, { B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x18, 0x22, 0x00, 0xF7 }) } },
        { 2,
          { B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0x2C, 0x03, 0xF7 }),
            B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x01, 0xF7 }),
            B({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x01, 0xF7 }) } },
        { 3, {} },
        { 4, {} },
        { 5, {} },
    };
    // One rig serves every case; its ports are cleared before each one.
    LogicRig rig;
    for (auto& k : cases)
    {
        rig.clearPorts();
        midiCtrlType = k.first;
        InitController();
        EXPECT_EQ(Hex(rig.ctrl()), Hex(k.second)) << "type " << k.first;
    }
    // Start-up messages go only to the controller port.
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.sync().empty());
}

TEST(DisplayController, OpeningTheControllerOutputResendsEveryPad)
{
    midiCtrlType = 2;
    // midiCtrlType is set before the rig is built, so the opened output sends type 2's start-up
    // messages.
    LogicRig rig(false);
    UseController(2);
    SetDispVal();
    for (auto& t : dispTopmost)
        t = D_TRANS;
    // This merge uses up the pending full resend before any output is open.
    DispFinal(0);
    rig.midiDev->poll();
    // Selecting the controller output sends the three start-up messages of type 2.
    rig.midiDev->selectDevice(rig.midiDev->midiOutCtrl, false, CTRL_OUT);
    const auto init = rig.ctrl();
    ASSERT_EQ(init.size(), 3u);
    rig.clearPorts();
    // Opening the output makes the next merge resend all 80 pads, even though none changed since
    // the last one.
    DispFinal(0);
    EXPECT_EQ(rig.ctrl().size(), 80u);
}

// ---------------------------------------------------------------------------
// Composition of the view modes
// ---------------------------------------------------------------------------

TEST(DisplayCompose, TopRowComesFromTheOperationLayerAndTheNextBlockLightsWhilePlaying)
{
    DisplayRig rig(0);
    actvTrk = 1;
    actvBlk[1] = 0;
    td[1].blocks = 4;
    // There are 32 steps per block, so step 70 is in block 2, whose pad is 68+2 = 70.
    nextStep[1] = 70;  // block 2
    isPlay = 0;
    DispByOpe();
    // While stopped, the top row is a plain copy of the operation layer.
    for (int p = 64; p < 72; ++p)
        EXPECT_EQ(dispBuf[VM_MAIN][p], dispBufByOpe[VM_MAIN][p]) << p;

    isPlay = 1;
    // While playing, the next block's pad turns red in the base layer and, after the merge, in
    // dispData.
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_MAIN][70], D_RED);
    EXPECT_EQ(dispData[70], D_RED);

    // The displayed block itself is not marked.
    nextStep[1] = 10;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_MAIN][68], dispBufByOpe[VM_MAIN][68]);
    isPlay = 0;
}

TEST(DisplayCompose, WithShiftHeldTheNextBlockLightsToo)
{
    DisplayRig rig(0);
    actvTrk = 0;
    actvBlk[0] = 1;
    nextStep[0] = 0;
    // With stepPhase 2, step 0's block 0 (pad 68) lights red although isPlay is not set.
    stepPhase = 2;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_MAIN][68], D_RED);
    stepPhase = 0;
}

TEST(DisplayCompose, OnTheApcMiniTheNextBlockBlinks)
{
    DisplayRig rig(3);
    actvTrk = 0;
    actvBlk[0] = 0;
    // Step 100 is in block 3, so the mark goes on pad 68+3 = 71.
    nextStep[0] = 100;  // block 3
    isPlay = 1;
    dispBlink[VM_MAIN][69] = D_GREEN;  // stale marks of the block pads are cleared
    DispByOpe();
    // On type 3 the mark goes to the blink layer, the base keeps the operation layer, and the
    // stale mark on pad 69 is cleared.
    EXPECT_EQ(dispBlink[VM_MAIN][71], D_RED);
    EXPECT_EQ(dispBlink[VM_MAIN][69], D_OFF);
    EXPECT_EQ(dispBuf[VM_MAIN][71], dispBufByOpe[VM_MAIN][71]);
    // Phase 1 shows the red mark and phase 2 shows the base.
    DispFinal(1);
    EXPECT_EQ(dispData[71], D_RED);
    DispFinal(2);
    EXPECT_EQ(dispData[71], dispBufByOpe[VM_MAIN][71]);
    isPlay = 0;
}

TEST(DisplayCompose, CommandModeLightsTheCommandPads)
{
    DisplayRig rig(0);
    viewMode = VM_COMMAND;
    for (int p = 40; p < 60; ++p)
        dispBuf[VM_COMMAND][p] = D_RED;  // leftovers are cleared

    // With cmdMenu 255 no command is chosen. The red leftovers in 40..59 are cleared except on the
    // green pads.
    cmdMenu = 255;
    DispByOpe();
    for (int p : { 43, 44, 45, 46, 47, 51, 52, 54, 55, 60, 61, 62, 63 })
        EXPECT_EQ(dispBuf[VM_COMMAND][p], D_GREEN) << p;
    for (int p : { 40, 41, 42, 48, 49, 50, 53, 56, 57, 58, 59 })
        EXPECT_EQ(dispBuf[VM_COMMAND][p], D_OFF) << p;

    // Transpose with steps selected: up and down pads, amber while repeating.
    cmdMenu = 44;
    // Steps 2..5 are selected, without wrapping.
    stepSelBegin = 2;
    stepSelEnd = 5;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][44], D_AMBER);
    EXPECT_EQ(dispBuf[VM_COMMAND][40], D_GREEN);
    EXPECT_EQ(dispBuf[VM_COMMAND][48], D_GREEN);
    EXPECT_EQ(dispBuf[VM_COMMAND][56], D_OFF) << "transpose is not executed by pad 56";
    // While isCurUpExec is set, the up pad 40 shows amber and the down pad 48 stays green.
    isCurUpExec = 1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][40], D_AMBER);
    EXPECT_EQ(dispBuf[VM_COMMAND][48], D_GREEN);
    isCurUpExec = 0;

    // Without a selection the up and down pads stay dark.
    stepSelBegin = stepSelEnd = 255;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][40], D_OFF);

    // Execute pad: Delete with a selection, quick action off.
    cmdMenu = 63;
    stepSelBegin = 2;
    stepSelEnd = 5;
    isQuickCmd = 0;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][56], D_GREEN);
    // With quick action on, the execute pad 56 stays dark.
    isQuickCmd = 1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][56], D_OFF);
    isQuickCmd = 0;

    // Ripple commands need a selection that does not wrap.
    cmdMenu = 61;
    // Ripple command 61 with the selection 2..5 lights the execute pad.
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][56], D_GREEN);
    // Begin 28 after end 3 makes the selection wrap, so pad 56 goes dark.
    stepSelBegin = 28;
    stepSelEnd = 3;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][56], D_OFF);
    // While isEnterEn is set, pad 56 shows amber even though the selection wraps.
    isEnterEn = 1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_COMMAND][56], D_AMBER);
    isEnterEn = 0;
    viewMode = VM_MAIN;
}

TEST(DisplayCompose, ScaleModeDrawsTheToneRings)
{
    DisplayRig rig(0);
    viewMode = VM_SCALE;
    scaleType = 1;  // Major
    rootTone = 0;
    rootBase = 0;
    scaleMenu = 255;
    markedTone = 4;
    rotState = 0;
    // The red fill shows which pads the composition clears, such as pad 24.
    FillLayer(dispBuf[VM_SCALE], D_RED);
    DispByOpe();
    // Major from root 0 has tones 0, 2, 4, 5, 7, 9 and 11, which are amber; the other five are
    // green.
    const std::string expectedOuter = "A G A G A A G A G A G A";  // tones 0..11
    std::string outer;
    for (int k = 0; k < 12; ++k)
        outer += std::string(k ? " " : "") + ColourChar(dispBuf[VM_SCALE][P_CC_UPPER[k]]);
    EXPECT_EQ(outer, expectedOuter);
    EXPECT_EQ(dispBuf[VM_SCALE][24], D_OFF) << "the rest of the step area is dark";
    for (int p : { 7, 15, 23, 31 })
        EXPECT_EQ(dispBuf[VM_SCALE][p], D_RED) << p;
    EXPECT_EQ(dispBuf[VM_SCALE][77], D_OFF);
    EXPECT_EQ(dispBuf[VM_SCALE][78], D_OFF);

    // Marked tone while the root pad is held or a rotation runs.
    isPadOn[3] = 1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SCALE][P_CC_UPPER[4]], D_RED);
    isPadOn[3] = 0;
    // Rotation -1 lights pad 6 and keeps pad 0 dark; rotation +1 lights pad 0.
    rotState = -1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SCALE][P_CC_UPPER[4]], D_RED);
    EXPECT_EQ(dispBuf[VM_SCALE][6], D_RED);
    EXPECT_EQ(dispBuf[VM_SCALE][0], D_OFF);
    rotState = 1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SCALE][0], D_RED);
    rotState = 0;
    DispByOpe();
    // With nothing held and no rotation, the marked tone shows only its scale colour.
    EXPECT_EQ(dispBuf[VM_SCALE][P_CC_UPPER[4]], D_AMBER);

    // Inner ring: audition, keyboard tones, counted tones.
    isSelTone[1] = 1;  // not in Major
    isSelTone[2] = 1;  // in Major
    isKeyTone[5] = 1;
    noteCnt[7] = 3;
    DispByOpe();
    EXPECT_EQ(dispBufCCL[0][P_CC_LOWER[1]], D_GREEN);
    EXPECT_EQ(dispBufCCL[0][P_CC_LOWER[2]], D_AMBER);
    EXPECT_EQ(dispBufCCL[0][P_CC_LOWER[5]], D_GREEN);
    EXPECT_EQ(dispBufCCL[0][P_CC_LOWER[7]], D_GREEN);
    EXPECT_EQ(dispBufCCL[0][P_CC_LOWER[9]], D_OFF);

    // Scale list open: inner ring dark, the menu pad amber.
    scaleMenu = 7;
    DispByOpe();
    EXPECT_EQ(dispBufCCL[0][P_CC_LOWER[2]], D_OFF);
    EXPECT_EQ(dispBuf[VM_SCALE][7], D_AMBER);
    EXPECT_EQ(dispBuf[VM_SCALE][15], D_RED);

    // Fit-to-scale pads.
    scaleMenu = 255;
    // Phase 2 lights pad 77 amber and phase -1 lights pad 78.
    fitToScalePhase = 2;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SCALE][77], D_AMBER);
    EXPECT_EQ(dispBuf[VM_SCALE][78], D_OFF);
    fitToScalePhase = -1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SCALE][77], D_OFF);
    EXPECT_EQ(dispBuf[VM_SCALE][78], D_AMBER);
    fitToScalePhase = 0;
    // The tone arrays are shared globals, so they are reset for later tests.
    for (auto& s : isSelTone)
        s = 0;
    for (auto& s : isKeyTone)
        s = 0;
    for (auto& n : noteCnt)
        n = 0;
    viewMode = VM_MAIN;
}

TEST(DisplayCompose, ScaleModeRootAndTotalTransposeMenus)
{
    DisplayRig rig(0);
    viewMode = VM_SCALE;
    scaleMenu = 23;
    rootBase = 2;
    // The marked ring position is rootTone - rootBase = 9-2 = 7, which is amber; position 0 is
    // dark and the rest are green.
    rootTone = 9;  // 7 above the base
    DispByOpe();
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(dispBuf[VM_SCALE][P_CC_UPPER[k]], k == 7 ? D_AMBER : (k == 0 ? D_OFF : D_GREEN)) << k;
    EXPECT_EQ(dispBuf[VM_SCALE][23], D_AMBER);
    rootTone = 2;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SCALE][3], D_AMBER);

    scaleMenu = 31;
    // Menu 31 copies the operation layer into the base, so pad 13's red and pad 0's green come
    // from it.
    FillLayer(dispBufByOpe[VM_SCALE], D_GREEN);
    dispBufByOpe[VM_SCALE][13] = D_RED;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SCALE][13], D_RED);
    EXPECT_EQ(dispBuf[VM_SCALE][0], D_GREEN);
    EXPECT_EQ(dispBuf[VM_SCALE][31], D_AMBER);
    EXPECT_EQ(dispBuf[VM_SCALE][7], D_RED);
    scaleMenu = 255;
    rootTone = rootBase = 0;
    viewMode = VM_MAIN;
}

TEST(DisplayCompose, SnapshotModeShowsTheSlots)
{
    DisplayRig rig(0);
    viewMode = VM_SNAPSHOT;
    trkSS = 1;
    stackSize[1] = 4;
    activeSlot = 2;
    isKeptSlot[0] = 0;
    isKeptSlot[1] = 1;
    isKeptSlot[2] = 0;
    isKeptSlot[3] = 1;
    FillLayer(dispBuf[VM_SNAPSHOT], D_GREEN);
    DispByOpe();
    // Row 5 shows activeSlot 2 at pad 42, and row 6 shows the kept slots 1 and 3 at pads 49 and
    // 51. Slot 0 is not kept, so pad 48 stays dark in the base and blinks amber instead.
    EXPECT_EQ(Picture(dispBuf[VM_SNAPSHOT], 4, 7),
              (std::vector<std::string> { "RRRRRRRR", "..R.....", ".A.A....", "........" }));
    EXPECT_EQ(dispBlink[VM_SNAPSHOT][48], D_AMBER) << "slot 0 not kept: it blinks";
    isKeptSlot[0] = 1;
    DispByOpe();
    EXPECT_EQ(dispBuf[VM_SNAPSHOT][48], D_AMBER);
    EXPECT_EQ(dispBlink[VM_SNAPSHOT][48], D_OFF);
    viewMode = VM_MAIN;
}

// ---------------------------------------------------------------------------
// Two threads merging
// ---------------------------------------------------------------------------

TEST(DisplayThreaded, MergesFromTwoThreadsKeepTheControllerInStepWithTheModel)
{
    // The two threads touch different halves of the grid: pads 0..31 and 32..63.
    DisplayRig rig(3);
    std::atomic<bool> stop { false };
    // The "tick" side: changes its pads and merges.
    std::thread tick([&] {
        // Each round writes colour 1..3 to one pad and merges with phase 0, 1 or 2 in turn.
        for (int i = 0; i < 3000; ++i)
        {
            {
                // Only the layer write is done under the lock; DispFinal is called without it.
                LOGIC_LOCK;
                dispBuf[VM_MAIN][i % 32] = (disp_t) (1 + i % 3);
            }
            DispFinal((u8) (i % 3));
        }
        stop = true;
    });
    // The message side: presses, resends and merges of its own.
    int j = 0;
    do
    {
        {
            LOGIC_LOCK;
            dispBuf[VM_MAIN][32 + j % 32] = (disp_t) (j % 4);
        }
        // Every 50 rounds a full resend is forced while the other thread keeps merging.
        if (j % 50 == 0)
            SetDispVal();
        DispByOpe();
        ++j;
    } while (!stop);
    tick.join();
    // A last merge after both threads stop sends any change still pending.
    DispFinal(0);

    // Replay what reached the controller: every pad's last value must be what
    // the model says was sent.
    std::map<int, int> led;
    // The last note-on for each note is what that LED shows.
    for (auto& m : rig.ctrl())
        if (m.size() == 3 && m[0] == 0x90)
            led[m[1]] = m[2];
    for (int p = 0; p < 64; ++p)
    {
        // Pad p on the APC mini is note 8*(7-row)+column, so pad 0 is note 56.
        const int note = DocumentedNumber(3, p);
        ASSERT_TRUE(led.count(note)) << p;
        // What the controller shows must equal the LED value of the colour the model records as
        // sent.
        EXPECT_EQ(led[note], dispByte[dispData[p]]) << "pad " << p;
    }
}
