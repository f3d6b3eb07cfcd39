// Command mode as the user plays it: steps selected, Mode, a command picked
// and executed (pad 56, pads 40 / 48, quick action), undo and redo, the
// circle transpose, and the clipboard engine with the step pads' trial paste.
#include "PadRig.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
bool Same(const stepData_t& a, const stepData_t& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A step with one note and every other byte telling.
stepData_t Tagged(int note, int tag)
{
    stepData_t st = EmptyStep(0);
    for (auto& n : st.notes)
        n = 255;
    st.notes[0] = (u8) note;
    st.velocity = (u8) (10 + tag);
    st.lenMul = (u8) (1 + tag % 8);
    st.lenDiv = (u8) (1 + (tag + 3) % 8);
    st.swingResp = (u8) (tag & 1);
    st.swingSide = (u8) ((tag >> 1) & 1);
    st.gate = (u8) (tag % 4);
    st.tieMute = 0;
    st.skip = 0;
    return st;
}

class CommandMode : public PadTest
{
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        isQuickCmd = 0;
        isPasteFilterEn = 0;
        pasteFilter[0] = 64;
        pasteFilter[1] = 65;
        pasteFilter[2] = 126;
        pasteFilter[3] = 0;
    }
    void TearDown() override
    {
        isQuickCmd = 0;
        isPasteFilterEn = 0;
        PadTest::TearDown();
    }

    // Select steps b..e on the step pads (b alone when e is b) and open
    // Command mode with Mode while they are held.
    void Enter(u8 b, u8 e)
    {
        press(b);
        if (e != b)
            press(e);
        tap(PAD_MODE);
        if (e != b)
            release(e);
        release(b);
        ASSERT_EQ(viewMode, VM_COMMAND);
    }

    // Select steps b..e inside Command mode with no command picked.
    void Select(u8 b, u8 e)
    {
        press(b);
        if (e != b)
            press(e);
        if (e != b)
            release(e);
        release(b);
    }

    void Run(u8 cmd)
    {
        tap(cmd);
        tap(56);
    }

    stepData_t before[MAX_STEPS];
    void Keep() { std::memcpy(before, sd[0], sizeof before); }
};

// --- Rotation, transpose -----------------------------------------------------

TEST_F(CommandMode, RotationMovesTheSelectedStepsBothWays)
{
    struct Case
    {
        u8 b, e, pad;
        int expect[4];  // notes of steps b.. after one press
    } cases[] = {
        { 4, 7, 40, { 2, 3, 4, 1 } },
        { 4, 7, 48, { 4, 1, 2, 3 } },
    };
    for (auto& c : cases)
    {
        InitLogic();
        for (int i = 0; i < 4; ++i)
            SetNotes(0, (u8) (c.b + i), { 1 + i });
        Enter(c.b, c.e);
        tap(51);
        tap(c.pad);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sd[0][c.b + i].notes[0], c.expect[i]) << "pad " << (int) c.pad << " step " << i;
        EXPECT_EQ(isRotStart, 1u);
        tap(PAD_MODE);
    }
}

TEST_F(CommandMode, RotationOfTheWholeTrackAndBeyondItsLength)
{
    for (int s = 0; s < 32; ++s)
        SetNotes(0, (u8) s, { 30 + s });
    Enter(0, 31);
    tap(51);
    tap(40);
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(sd[0][s].notes[0], 30 + (s + 1) % 32) << s;
    tap(48);
    tap(48);
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(sd[0][s].notes[0], 30 + (s + 31) % 32) << s;

    Keep();
    LOGIC_LOCK;
    EXPECT_EQ(CmdRot(33), 0);
    EXPECT_EQ(CmdRot(-33), 0);
    EXPECT_EQ(CmdRot(32), 1) << "a full turn is allowed";
    for (int s = 0; s < 32; ++s)
        EXPECT_TRUE(Same(sd[0][s], before[s]));
}

TEST_F(CommandMode, TransposeSumsAndOctaveRefusedAtTheTop)
{
    SetNotes(0, 2, { 60, 64 });
    SetNotes(0, 3, { 120 });
    Enter(2, 3);
    tap(44);
    tap(40);
    tap(40);
    tap(48);
    EXPECT_EQ(sd[0][2].notes[0], 61);
    EXPECT_EQ(sd[0][2].notes[1], 65);
    EXPECT_EQ(sd[0][3].notes[0], 121);
    EXPECT_EQ(biasSum, 1);
    // The number 1 is drawn: the units glyph in green, the tens blank.
    EXPECT_EQ(dispData[7], D_GREEN);
    EXPECT_EQ(dispData[2], D_OFF);

    tap(44);  // deselect: the selection goes with the transposition
    EXPECT_EQ(cmdMenu, 255);
    EXPECT_EQ(stepSelBegin, 255);

    Select(2, 3);
    tap(52);
    rig.clearPorts();
    tap(40);  // 121 + 12 leaves the range
    EXPECT_EQ(sd[0][3].notes[0], 121);
    EXPECT_EQ(sd[0][2].notes[0], 61);
    EXPECT_EQ(isCurUpExec, 0u);
    EXPECT_EQ(biasSum, 0);
    tap(48);
    EXPECT_EQ(sd[0][3].notes[0], 109);
    EXPECT_EQ(biasSum, -12);
}

TEST_F(CommandMode, LongPressesOfUpAndDownRepeat)
{
    SetNotes(0, 0, { 60 });
    Enter(0, 0);
    tap(44);
    press(40);
    for (int i = 0; i < 5; ++i)
        rig.longPress(40);
    EXPECT_EQ(sd[0][0].notes[0], 66);
    EXPECT_EQ(isCurUpExec, 1u);
    release(40);
    EXPECT_EQ(isCurUpExec, 0u);

    // The housekeeping sends the repeats once the pad is held about a second.
    press(48);
    for (int i = 0; i < 15; ++i)
        Polling100ms();
    const int n = sd[0][0].notes[0];
    EXPECT_LT(n, 65);
    EXPECT_GT(n, 58);
    release(48);
    Polling100ms();
    EXPECT_EQ(sd[0][0].notes[0], n) << "no repeat after the release";
}

// --- Circle -----------------------------------------------------------------

TEST_F(CommandMode, CircleTransposesByDirectionApplyingOnlyTheDifference)
{
    struct Case
    {
        u8 dirPad, tonePad;
        int interval;
    } cases[] = {
        { 12, 14, 3 },   // up: tone 3
        { 10, 14, -9 },  // down
        { 11, 21, 4 },   // nearest, tone 4
        { 11, 18, -5 },  // nearest, tone 7 goes down
        { 12, 3, 0 },    // tone 0
    };
    for (auto& c : cases)
    {
        InitLogic();
        SetNotes(0, 1, { 60 });
        Enter(1, 1);
        tap(60);
        EXPECT_EQ(cmdMenu, 60);
        tap(c.dirPad);
        tap(c.tonePad);
        EXPECT_EQ(sd[0][1].notes[0], 60 + c.interval) << (int) c.tonePad;
        tap(5);  // tone 2 up or nearest, -10 down: only the difference
        const int second = c.dirPad == 10 ? -10 : 2;
        EXPECT_EQ(sd[0][1].notes[0], 60 + second) << (int) c.tonePad;
        EXPECT_EQ(dispData[5], D_RED) << "the chosen tone";
        tap(60);  // put away: counts as an edit
        EXPECT_EQ(cmdMenu, 255);
        EXPECT_EQ(biasCir, 0);
        EXPECT_EQ(biasCirPre, 0);
        EXPECT_EQ(undoState, 1);
        tap(PAD_MODE);
    }
}

// The circle counts as an edit as soon as it transposes, and a circle picked
// again starts from tone 0 even when it was left for another command.
TEST_F(CommandMode, CircleStartsAfreshWhenPickedAgain)
{
    SetNotes(0, 1, { 60 });
    Enter(1, 2);
    tap(60);
    tap(12);
    tap(14);
    EXPECT_EQ(sd[0][1].notes[0], 63);
    EXPECT_EQ(undoState, 1);
    tap(43);  // another command: the circle is not put away
    tap(43);
    ASSERT_EQ(cmdMenu, 255);
    tap(60);
    tap(14);
    EXPECT_EQ(sd[0][1].notes[0], 66);
    tap(60);
    tap(32);
    EXPECT_EQ(sd[0][1].notes[0], 60);
}

TEST_F(CommandMode, CircleWithoutSelectionIsPutAwayOnRelease)
{
    tap(39);
    press(39);
    tap(PAD_MODE);
    release(39);
    ASSERT_EQ(viewMode, VM_COMMAND);
    tap(60);
    EXPECT_EQ(cmdMenu, 255);
}

// --- Paste, ripple, reverse, cut ------------------------------------------------

TEST_F(CommandMode, ShortClipboardRepeatsOverALongerSelection)
{
    for (int i = 0; i < 3; ++i)
        sd[0][i] = Tagged(40 + i, i);
    Enter(0, 2);
    Run(47);
    EXPECT_EQ(lengthCB[0], 3);
    EXPECT_EQ(undoState, 0) << "a copy is no edit";
    Select(10, 16);
    Run(46);
    for (int i = 0; i < 7; ++i)
    {
        stepData_t want = Tagged(40 + i % 3, i % 3);
        const stepData_t& got = sd[0][10 + i];
        // filter 1 (the filter is off) leaves the swing
        want.swingResp = EmptyStep(10 + i).swingResp;
        want.swingSide = EmptyStep(10 + i).swingSide;
        EXPECT_TRUE(Same(got, want)) << "step " << 10 + i;
    }
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(undoState, 1);
}

TEST_F(CommandMode, PasteFilterLeavesOutOneGroupPerBit)
{
    struct Group
    {
        int bit;
        std::vector<int> bytes;
    } groups[] = {
        { 0, { 0, 1, 2, 3, 4, 5 } }, { 1, { 7, 8 } }, { 2, { 11 } }, { 3, { 6 } },
        { 4, { 12 } }, { 5, { 13 } }, { 6, { 9, 10 } },
    };
    for (auto& g : groups)
    {
        InitLogic();
        stepData_t src = Tagged(70, 5);
        src.notes[1] = 75;
        src.tieMute = 2;
        src.skip = 1;
        sdCB[0][0] = src;
        lengthCB[0] = 1;
        stepData_t dst = Tagged(30, 2);
        sd[0][4] = dst;
        isPasteFilterEn = 1;
        pasteFilterType = 2;
        pasteFilter[2] = (u16) (1 << g.bit);
        Enter(4, 4);
        Run(46);
        const u8* got = (const u8*) &sd[0][4];
        for (int b = 0; b < 14; ++b)
        {
            const bool kept = std::find(g.bytes.begin(), g.bytes.end(), b) != g.bytes.end();
            EXPECT_EQ(got[b], kept ? ((const u8*) &dst)[b] : ((const u8*) &src)[b]) << "bit " << g.bit << " byte " << b;
        }
        tap(PAD_MODE);
    }
}

TEST_F(CommandMode, FilterOffAppliesTheFirstFilter)
{
    sdCB[0][0] = Tagged(70, 1);
    lengthCB[0] = 1;
    pasteFilterType = 3;
    Enter(4, 4);
    Run(46);
    EXPECT_EQ(pasteFilterType, 0);
    EXPECT_EQ(sd[0][4].notes[0], 70);
    EXPECT_EQ(sd[0][4].swingSide, EmptyStep(4).swingSide);
}

TEST_F(CommandMode, RippleInsertAndDeleteMoveTheRestOfTheTrack)
{
    struct Case
    {
        u8 cmd;
        int (*source)(int s);  // old step now at s, -1 an empty step
    } cases[] = {
        { 61, [](int s) { return s < 10 ? s : (s < 14 ? -1 : s - 4); } },
        { 62, [](int s) { return s < 10 ? s : (s < 28 ? s + 4 : -1); } },
    };
    for (auto& c : cases)
    {
        InitLogic();
        for (int s = 0; s < 32; ++s)
            sd[0][s] = Tagged(20 + s, s);
        Keep();
        Enter(10, 13);
        Run(c.cmd);
        for (int s = 0; s < 32; ++s)
        {
            const int from = c.source(s);
            const stepData_t want = from < 0 ? EmptyStep(s) : before[from];
            EXPECT_TRUE(Same(sd[0][s], want)) << "cmd " << (int) c.cmd << " step " << s;
        }
        tap(PAD_MODE);
    }
}

TEST_F(CommandMode, RippleRefusesAWrappingSelection)
{
    SetNotes(0, 30, { 50 });
    Keep();
    Enter(30, 2);
    EXPECT_EQ(stepSelBegin, 30);
    EXPECT_EQ(stepSelEnd, 2);
    tap(61);
    tap(56);
    EXPECT_TRUE(Same(sd[0][30], before[30]));
    EXPECT_EQ(isEnterEn, 0u);
}

TEST_F(CommandMode, ReverseKeepsATiedNoteLong)
{
    SetNotes(0, 0, { 60 });
    sd[0][1].tieMute = 1;
    sd[0][2].tieMute = 1;
    SetNotes(0, 3, { 67 });
    Enter(0, 3);
    Run(43);
    EXPECT_EQ(sd[0][0].notes[0], 67);
    EXPECT_EQ(sd[0][0].tieMute, 0);
    EXPECT_EQ(sd[0][1].notes[0], 60);
    EXPECT_EQ(sd[0][1].tieMute, 0);
    EXPECT_EQ(GetStepState(0, 2), ST_TIE);
    EXPECT_EQ(GetStepState(0, 3), ST_TIE);

    // A selection covering the whole track is not reversed.
    Select(0, 31);
    Keep();
    Run(43);
    for (int s = 0; s < 32; ++s)
        EXPECT_TRUE(Same(sd[0][s], before[s]));
}

TEST_F(CommandMode, CutOfAWholeTrackAndQuickDelete)
{
    for (int s = 0; s < 32; ++s)
        SetNotes(0, (u8) s, { 40 + s });
    Enter(0, 31);
    Run(55);
    EXPECT_EQ(lengthCB[0], 32);
    EXPECT_EQ(sdCB[0][31].notes[0], 71);
    for (int s = 0; s < 32; ++s)
        EXPECT_TRUE(Same(sd[0][s], EmptyStep(s)));

    SetNotes(0, 5, { 50 });
    SetNotes(0, 6, { 51 });
    isQuickCmd = 1;
    Select(5, 6);
    tap(63);
    EXPECT_TRUE(Same(sd[0][5], EmptyStep(5)));
    EXPECT_TRUE(Same(sd[0][6], EmptyStep(6)));
    EXPECT_EQ(cmdMenu, 255);
    EXPECT_EQ(isEnterEn, 1u);
}

// Fault: a quick copy without a selection emptied clipboard 0 and said
// "EXECUTED".
TEST_F(CommandMode, QuickCopyWithoutSelectionIsRefused)
{
    sdCB[0][0] = Tagged(70, 1);
    lengthCB[0] = 1;
    isQuickCmd = 1;
    press(39);
    tap(PAD_MODE);
    release(39);
    ASSERT_EQ(stepSelBegin, 255);
    tap(47);
    EXPECT_EQ(lengthCB[0], 1);
    EXPECT_EQ(sdCB[0][0].notes[0], 70);
    EXPECT_EQ(isEnterEn, 0u);
    rig.status1.clear();
    Polling100ms();
    ASSERT_FALSE(rig.status1.empty());
    EXPECT_FALSE(rig.status1.back().contains("EXECUTED"));
}

// --- Undo ----------------------------------------------------------------------

TEST_F(CommandMode, UndoAfterTwoEditsAndRedo)
{
    SetNotes(0, 0, { 60 });
    SetNotes(0, 1, { 62 });
    Keep();
    Enter(0, 1);
    Run(43);
    Select(0, 0);
    Run(63);
    stepData_t edited[MAX_STEPS];
    std::memcpy(edited, sd[0], sizeof edited);
    EXPECT_EQ(undoState, 1);
    EXPECT_EQ(dispData[32], D_AMBER);
    EXPECT_EQ(dispData[33], D_RED);

    Select(5, 6);
    tap(43);  // a command is selected: no undo
    tap(32);
    EXPECT_EQ(undoState, 1);
    tap(43);

    tap(32);
    EXPECT_EQ(undoState, 2);
    for (int s = 0; s < MAX_STEPS; ++s)
        EXPECT_TRUE(Same(sd[0][s], before[s])) << s;
    EXPECT_EQ(dispData[32], D_RED);
    EXPECT_EQ(dispData[33], D_AMBER);

    tap(33);
    EXPECT_EQ(undoState, 1);
    for (int s = 0; s < MAX_STEPS; ++s)
        EXPECT_TRUE(Same(sd[0][s], edited[s])) << s;
}

// Fault: undo copied only the blocks a track had; blocks added while the mode
// was open came back as never-saved steps.
TEST_F(CommandMode, UndoRestoresBlocksAddedWhileTheModeWasOpen)
{
    td[0].blocks = 1;
    SetNotes(0, 40, { 55 });
    Keep();
    SetNotes(0, 0, { 60 });
    Keep();
    Enter(0, 0);
    Run(63);
    {
        LOGIC_LOCK;
        td[0].blocks = 2;  // a script adds a block
        SetPlayRange(0);
    }
    tap(32);
    for (int s = 0; s < MAX_STEPS; ++s)
        EXPECT_TRUE(Same(sd[0][s], before[s])) << s;
    tap(33);
    EXPECT_EQ(sd[0][40].notes[0], 55);
    EXPECT_EQ(sd[0][0].notes[0], 255);
}

// --- Clipboard engine ---------------------------------------------------------

TEST_F(CommandMode, EngineOps)
{
    namespace cb = CmdClipBoardState;
    LOGIC_LOCK;
    for (int s = 0; s < 4; ++s)
        SetNotes(0, (u8) s, { 50 + s });
    stepSelBegin = 1;
    stepSelEnd = 2;
    stepPhase = 1;
    struct Step
    {
        u8 slot, op, step;
        int result;
    } script[] = {
        { 2, 4, 0, 0 },     // no paste mode
        { 2, 3, 0, 0 },     // empty slot: no paste mode
        { 2, 1, 0, 255 },   // copy steps 1, 2
        { 2, 3, 0, 1 },     // paste mode on slot 2
        { 0, 4, 0, 1 },
        { 0, 6, 9, 0 },     // nothing pasted yet
        { 0, 5, 31, 1 },    // paste at 31, wrapping
        { 0, 6, 0, 1 },
        { 0, 6, 1, 0 },
        { 0, 7, 0, 0 },     // undone
        { 0, 0, 0, 0 },     // paste mode off
        { 0, 6, 0, 255 },   // no slot
    };
    for (auto& st : script)
    {
        EXPECT_EQ(CmdClipBoard(st.slot, st.op, st.step), st.result) << "op " << (int) st.op;
        if (st.op == 1)
        {
            EXPECT_EQ(lengthCB[2], 2);
            EXPECT_EQ(sdCB[2][0].notes[0], 51);
            EXPECT_EQ(stepSelBegin, 255);
            EXPECT_EQ(stepPhase, 0u);
        }
        if (st.op == 5)
        {
            EXPECT_EQ(sd[0][31].notes[0], 51);
            EXPECT_EQ(sd[0][0].notes[0], 52);
        }
        if (st.op == 7)
        {
            EXPECT_EQ(sd[0][31].notes[0], 255);
            EXPECT_EQ(sd[0][0].notes[0], 50);
            EXPECT_EQ(cb::beginStep, 255);
        }
    }
    EXPECT_EQ(cb::isPasteMode, 0);
    EXPECT_EQ(cb::actvNo, 255);

    // op 2 deletes the steps copied last
    EXPECT_EQ(CmdClipBoard(2, 2, 0), 1);
    EXPECT_EQ(sd[0][1].notes[0], 255);
    EXPECT_EQ(sd[0][2].notes[0], 255);
    EXPECT_EQ(sd[0][3].notes[0], 53);
}

// The trial paste end to end: paste mode on, a held step pad shows the paste
// over the track end, another step moves it, releasing undoes it, and ending
// paste mode while the step is held keeps it.
TEST_F(CommandMode, TrialPasteOnTheStepPads)
{
    for (int i = 0; i < 3; ++i)
        sdCB[0][i] = Tagged(80 + i, i);
    lengthCB[0] = 3;
    sd[0][30] = Tagged(20, 6);
    Keep();
    isPasteFilterEn = 1;
    {
        LOGIC_LOCK;
        CmdClipBoard(0, 3, 0);
    }
    press(47);  // the paste filter: pad 47 chooses filter 2 (no notes, no swing)
    release(47);
    EXPECT_EQ(pasteFilterType, 1);

    press(30);
    EXPECT_EQ(sd[0][30].notes[0], 20) << "filter 2 keeps the notes";
    EXPECT_EQ(sd[0][30].velocity, 10);
    EXPECT_EQ(sd[0][31].velocity, 11);
    EXPECT_EQ(sd[0][0].velocity, 12);
    EXPECT_EQ(dispData[0], D_GREEN);
    EXPECT_EQ(dispData[1], D_OFF);
    press(2);  // another step moves it
    EXPECT_TRUE(Same(sd[0][30], before[30]));
    EXPECT_EQ(sd[0][2].velocity, 10);
    release(30);
    release(2);
    for (int s = 0; s < MAX_STEPS; ++s)
        EXPECT_TRUE(Same(sd[0][s], before[s])) << s;

    press(5);
    {
        LOGIC_LOCK;
        CmdClipBoard(0, 0, 0);
    }
    release(5);
    EXPECT_EQ(sd[0][5].velocity, 10) << "kept";
    EXPECT_EQ(sd[0][7].velocity, 12);
}

// Fault: a clipboard longer than the track wrapped over its own start.
TEST_F(CommandMode, PasteOfALongerClipboardTakesItsBeginning)
{
    for (int i = 0; i < 40; ++i)
        sdCB[1][i] = Tagged(i, i);
    lengthCB[1] = 40;
    {
        LOGIC_LOCK;
        CmdClipBoard(1, 3, 0);
    }
    press(4);
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(sd[0][s].notes[0], (s - 4 + 32) % 32) << s;
    LOGIC_LOCK;
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(CmdClipBoard(0, 6, (u8) s), 1) << s;
}

// --- Threaded -------------------------------------------------------------------

TEST(CommandModeThreaded, CommandsWhileTheTickPlays)
{
    LogicRig rig;
    isAutoResume = 0;
    InitLogic();
    isTimerStart = true;
    for (int s = 0; s < 32; ++s)
        SetNotes(0, (u8) s, { 40 + s % 24 });
    {
        LOGIC_LOCK;
        isReqContinue = 1;
        isPlay = 1;
    }
    std::atomic<bool> done { false };
    std::thread ticker([&] {
        while (!done.load())
        {
            TickProc();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 40; ++round)
    {
        rig.press(3);
        rig.press(12);
        rig.tap(PAD_MODE);
        rig.release(12);
        rig.release(3);
        const u8 cmds[] = { 43, 61, 62, 55, 46 };
        rig.tap(cmds[round % 5]);
        rig.tap(56);
        rig.press(0);
        rig.press(5);
        rig.release(5);
        rig.release(0);
        rig.tap(51);
        rig.tap(40);
        rig.tap(51);
        rig.tap(32);
        rig.tap(33);
        rig.tap(PAD_MODE);
    }
    done = true;
    ticker.join();
    {
        LOGIC_LOCK;
        isPlay = 0;
        for (u8 t = 0; t < NUM_TRACKS; ++t)
            StepNoteOff(t);
    }
    isTimerStart = false;
    EXPECT_EQ(viewMode, VM_MAIN);
}
}  // namespace

}  // namespace padrig
