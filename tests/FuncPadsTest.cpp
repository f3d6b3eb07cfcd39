// Function pads played through the dispatcher: assignments, panic and mute,
// fit-to-scale, the clipboard pads, the command functions, the paste filter
// in Command mode, the script event, and the export and quit with pad 39.
#include "PadRig.h"
#include <cstring>

using namespace padrig;

namespace
{
void Assign(u8 f1, u8 f2, u8 f3, u8 f4)
{
    LOGIC_LOCK;
    fpIdx[0] = f1;
    fpIdx[1] = f2;
    fpIdx[2] = f3;
    fpIdx[3] = f4;
    InitFuncPad();
}

TEST(FuncPadAssignments, InitFuncPadKeepsEachFunctionOnOnePad)
{
    struct Case
    {
        u8 in[4];
        u8 out[4];
        u8 snap, up, down;
    } cases[] = {
        { { 0, 0, 0, 1 }, { 0, 0, 0, 1 }, 255, 255, 255 },          // the defaults: F4 "Clipboard 1" only
        { { 0, 8, 0, 8 }, { 0, 0, 0, 8 }, 255, 255, 255 },          // "Mute" on F2 and F4: F4 keeps it
        { { 23, 23, 23, 23 }, { 23, 23, 23, 23 }, 255, 255, 255 },  // "JavaScript Event" on all four
        { { 30, 7, 10, 11 }, { 0, 7, 10, 11 }, 1, 2, 3 },           // unknown function: "(None)"
        { { 7, 7, 0, 0 }, { 0, 7, 0, 0 }, 1, 255, 255 },
        { { 10, 5, 10, 255 }, { 0, 5, 10, 0 }, 255, 2, 255 },
        { { 11, 24, 24, 7 }, { 11, 0, 0, 7 }, 3, 255, 0 },
        { { 10, 10, 10, 10 }, { 0, 0, 0, 10 }, 255, 3, 255 },
    };
    for (auto& c : cases)
    {
        Assign(c.in[0], c.in[1], c.in[2], c.in[3]);
        const std::string where = "in " + std::to_string(c.in[0]) + " " + std::to_string(c.in[1]) + " "
                                  + std::to_string(c.in[2]) + " " + std::to_string(c.in[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fpIdx[i], c.out[i]) << where << " pad " << i;
        EXPECT_EQ(fpIdxSnapShot, c.snap) << where;
        EXPECT_EQ(fpIdxFitUp, c.up) << where;
        EXPECT_EQ(fpIdxFitDn, c.down) << where;
    }
}

TEST(FuncPadAssignments, NamesAndCaptions)
{
    const char* const names[FP_COUNT] = {
        "(None)", "Clipboard 1", "Clipboard 2", "Clipboard 3", "Clipboard 4", "Alt. Step Pad (Proceed)",
        "Alt. Step Pad (Stay)", "Snapshot", "Mute", "Panic !", "Fit to Scale (Up)", "Fit to Scale (Down)",
        "Cmd: Copy", "Cmd: Cut", "Cmd: Delete", "Cmd: Paste", "Cmd: Ripple Cut", "Cmd: Ripple Delete",
        "Cmd: Ripple Paste", "Cmd: Ripple Insert", "Cmd: Transpose Up", "Cmd: Transpose Down", "Cmd: Reverse",
        "JavaScript Event",
    };
    for (int i = 0; i < FP_COUNT; ++i)
        EXPECT_STREQ(fpMenu[i], names[i]) << i;

    struct Case { u8 pad; const char* caption; };
    for (const Case c : { Case { 76, "[F1]" }, Case { 77, "[F2]" }, Case { 78, "[F3]" }, Case { 79, "[F4]" },
                          Case { 75, "" }, Case { 80, "" }, Case { 0, "" }, Case { 255, "" } })
        EXPECT_EQ(PadNameFuncPads(c.pad), juce::String(c.caption)) << (int) c.pad;
}

class FuncPads : public PadTest
{
protected:
    void TearDown() override
    {
        Assign(0, 0, 0, 1);
        PadTest::TearDown();
    }
};

// Fit switched on where no pad carries its function (from Scale mode, or
// reassigned since) lit pad 76 + 255: a write far outside the pad row.
TEST_F(FuncPads, FitOnWithoutItsPadLightsNothingElse)
{
    Assign(0, 0, 0, 1);
    press(47);
    tap(PAD_MODE);
    release(47);
    ASSERT_EQ(viewMode, VM_SCALE);
    struct Case { u8 pad; i8 phase; };
    for (const Case c : { Case { 77, 2 }, Case { 78, -2 } })
    {
        if (viewMode != VM_SCALE)
        {
            press(47);
            tap(PAD_MODE);
            release(47);
        }
        tap(c.pad);  // Scale mode: F2 fit up, F3 fit down
        ASSERT_EQ(fitToScalePhase, c.phase);
        tap(PAD_MODE);
        ASSERT_EQ(viewMode, VM_MAIN);
        LOGIC_LOCK;
        for (int m = 0; m < NUM_MODES; ++m)
            for (int p = 0; p < NUM_PADS; ++p)
                dispBuf[m][p] = D_RED;
        for (int m = 0; m < NUM_MODES; ++m)
            DispByOpeFuncPads((viewMode_t) m);
        for (int m = 0; m < NUM_MODES; ++m)
            for (int p = 0; p < NUM_PADS; ++p)
                EXPECT_EQ(dispBuf[m][p], p >= PAD_F1 ? D_OFF : D_RED) << "phase " << (int) c.phase << " mode " << m
                                                                     << " pad " << p;
    }
}
}  // namespace
