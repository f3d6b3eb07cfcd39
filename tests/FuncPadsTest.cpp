// Function pads played through the dispatcher: assignments, panic and mute,
// fit-to-scale, the clipboard pads, the command functions, the paste filter
// in Command mode, the script event, and the export and quit with pad 39.
#include "PadRig.h"
#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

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

TEST_F(FuncPads, FitPadsSwitchAndLightInMainMode)
{
    Assign(10, 11, 0, 1);
    struct Case { u8 pad; i8 phase; disp_t f1, f2; };
    for (const Case c : { Case { 76, 2, D_AMBER, D_OFF }, Case { 77, -2, D_OFF, D_AMBER },
                          Case { 77, 0, D_OFF, D_OFF }, Case { 77, -2, D_OFF, D_AMBER },
                          Case { 76, 2, D_AMBER, D_OFF }, Case { 76, 0, D_OFF, D_OFF } })
    {
        press(c.pad);
        EXPECT_EQ(fitToScalePhase, c.phase) << "pad " << (int) c.pad;
        release(c.pad);
        EXPECT_EQ(fitToScalePhase, c.phase) << "the release changes nothing";
        EXPECT_EQ(dispData[76], c.f1) << "phase " << (int) c.phase;
        EXPECT_EQ(dispData[77], c.f2) << "phase " << (int) c.phase;
    }
}

// --- Panic and Mute ----------------------------------------------------------

TEST_F(FuncPads, PanicAndMuteSilenceWhileHeld)
{
    for (int s = 0; s < 32; ++s)
        SetNotes(0, (u8) s, { 60 });
    ByteList allOff;
    for (int ch = 0; ch < 16; ++ch)
    {
        allOff.push_back(B({ 0xB0 + ch, 120, 0 }));
        allOff.push_back(B({ 0xB0 + ch, 123, 0 }));
    }
    struct Case { u8 function; bool panic; };
    for (const Case c : { Case { FP_PANIC, true }, Case { FP_MUTE, false } })
    {
        Assign(0, c.function, 0, 1);
        rig.synth.isReqAllSoundOff = false;
        for (auto& slot : rig.slots)
            slot.isReqAllSoundOff = false;
        tap(PAD_PLAY);
        rig.ticks(100);
        ASSERT_FALSE(NoteOns(rig.inst()).empty());
        rig.clearPorts();

        press(77);
        EXPECT_EQ(Hex(rig.inst()), Hex(c.panic ? allOff : ByteList {})) << (int) c.function;
        EXPECT_EQ(rig.synth.isReqAllSoundOff.load(), c.panic);
        for (auto& slot : rig.slots)
            EXPECT_EQ(slot.isReqAllSoundOff.load(), c.panic);
        EXPECT_EQ(isMute, 1);
        EXPECT_EQ(dispData[77], D_GREEN);
        rig.clearPorts();
        rig.ticks(24 * 8);
        EXPECT_TRUE(NoteOns(rig.inst()).empty()) << "no note while held, though playing";

        release(77);
        EXPECT_EQ(isMute, 0);
        EXPECT_EQ(dispData[77], D_OFF);
        rig.clearPorts();
        rig.ticks(24 * 8);
        EXPECT_FALSE(NoteOns(rig.inst()).empty()) << "notes again after the release";
        tap(PAD_PLAY);
        rig.clearPorts();
    }
}

TEST_F(FuncPads, PanicSilencesANoteSoundingOnTheTestSynthesiser)
{
    Assign(0, 0, 0, FP_PANIC);
    routingType[0] = 1;  // the test sound
    synthOutLevel = 20;
    rig.synth.prepareToPlay(512, 48000.0);
    for (int s = 0; s < 32; ++s)
        SetNotes(0, (u8) s, { 69 });
    tap(PAD_PLAY);
    rig.ticks(2);
    juce::AudioBuffer<float> b(2, 512);
    auto level = [&] {
        b.clear();
        rig.synth.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 0, 512));
        return b.getMagnitude(0, 0, 512);
    };
    EXPECT_GT(level(), 0.0f);
    press(79);
    level();  // the block that fades the note out
    EXPECT_EQ(level(), 0.0f);
    EXPECT_EQ(level(), 0.0f);
    release(79);
    tap(PAD_PLAY);
    routingType[0] = 2;
}

// --- Clipboard pads ------------------------------------------------------------

class ClipboardPads : public FuncPads
{
protected:
    // Steps 0..3 of track 0 hold 50..53 (and of track 2 70..73).
    void SetUp() override
    {
        FuncPads::SetUp();
        for (int s = 0; s < 4; ++s)
        {
            SetNotes(0, (u8) s, { 50 + s });
            SetNotes(2, (u8) s, { 70 + s });
        }
    }

    // Select steps b..e so that the range stays selected.
    void SelectRange(u8 b, u8 e)
    {
        press(b);
        press(e);
        release(e);
        release(b);
    }

    std::vector<int> FirstNotes(u8 trk, int from, int n) const
    {
        std::vector<int> v;
        for (int s = from; s < from + n; ++s)
            v.push_back(sd[trk][s].notes[0]);
        return v;
    }
};

TEST_F(ClipboardPads, CopyAndThePasteGesture)
{
    SelectRange(0, 3);
    tap(79);  // default F4: "Clipboard 1"
    EXPECT_EQ(lengthCB[0], 4);
    EXPECT_EQ(sdCB[0][3].notes[0], 53);
    EXPECT_EQ(stepSelBegin, 255) << "the copy clears the selection";
    EXPECT_EQ(CmdClipBoardState::isPasteMode, 0);

    // Hold the pad, press a step, let the pad go first: the paste is kept.
    rig.nowMs += 5000;
    press(79);
    EXPECT_EQ(CmdClipBoardState::isPasteMode, 1);
    EXPECT_EQ(dispData[79], D_GREEN);
    press(10);
    EXPECT_EQ(FirstNotes(0, 10, 4), std::vector<int>({ 50, 51, 52, 53 }));
    release(79);
    release(10);
    EXPECT_EQ(FirstNotes(0, 10, 4), std::vector<int>({ 50, 51, 52, 53 }));
    EXPECT_EQ(CmdClipBoardState::isPasteMode, 0);
    EXPECT_EQ(dispData[79], D_OFF);

    // The step first: the paste is undone.
    rig.nowMs += 5000;
    press(79);
    press(20);
    EXPECT_EQ(sd[0][20].notes[0], 50);
    release(20);
    EXPECT_EQ(sd[0][20].notes[0], 255);
    release(79);
    EXPECT_EQ(FirstNotes(0, 0, 4), std::vector<int>({ 50, 51, 52, 53 })) << "the copy stays where it was";
}

TEST_F(ClipboardPads, QuickDoublePressMovesTheSteps)
{
    SelectRange(0, 3);
    tap(79);
    rig.nowMs += 200;
    press(79);
    EXPECT_EQ(FirstNotes(0, 0, 4), std::vector<int>(4, 255)) << "deleted from their old place";
    press(16);
    release(79);
    release(16);
    EXPECT_EQ(FirstNotes(0, 16, 4), std::vector<int>({ 50, 51, 52, 53 }));
}

TEST_F(ClipboardPads, EmptySlotWithoutSelectionStartsNoPaste)
{
    press(79);
    EXPECT_EQ(CmdClipBoardState::isPasteMode, 0);
    EXPECT_EQ(isFpPad[3], 0u);
    EXPECT_EQ(dispData[79], D_OFF);
    press(10);
    EXPECT_EQ(stepSelBegin, 10) << "the step pad selects as usual";
    release(10);
    release(79);
}

TEST_F(ClipboardPads, ASecondClipboardPadIsRefusedWhileOneIsHeld)
{
    Assign(0, 0, 2, 1);  // F3 "Clipboard 2"
    lengthCB[1] = 1;
    sdCB[1][0] = sd[0][3];
    struct Case { bool selection; };
    for (const Case c : { Case { true }, Case { false } })
    {
        if (c.selection)
            SelectRange(0, 1);
        else
            lengthCB[0] = 0;  // F4 holds an empty slot: no paste mode, still held
        press(79);
        press(78);
        EXPECT_EQ(isFpPad[2], 0u) << c.selection;
        EXPECT_EQ(CmdClipBoardState::actvNo, c.selection ? 0 : 255) << c.selection;
        release(78);
        EXPECT_EQ(CmdClipBoardState::isPasteMode, c.selection ? 1 : 0) << "the held pad keeps its paste";
        release(79);
        EXPECT_EQ(CmdClipBoardState::isPasteMode, 0);
        rig.nowMs += 5000;
        // Once it is let go the other pad works.
        press(78);
        EXPECT_EQ(isFpPad[2], 1u) << c.selection;
        EXPECT_EQ(CmdClipBoardState::actvNo, 1);
        release(78);
        rig.nowMs += 5000;
    }
}

// A clipboard pad held through a change of view mode is let go with it: its
// paste ends, and no slot stays held for the pads pressed afterwards.
TEST_F(ClipboardPads, ModeChangeWhileHeldLetsThePadGo)
{
    Assign(0, 0, 2, 1);
    lengthCB[1] = 1;
    sdCB[1][0] = sd[0][3];
    struct Case { bool emptySlot; };
    for (const Case c : { Case { false }, Case { true } })
    {
        lengthCB[0] = c.emptySlot ? 0 : 1;
        sdCB[0][0] = sd[0][0];
        press(79);
        EXPECT_EQ(CmdClipBoardState::isPasteMode, c.emptySlot ? 0 : 1);
        tap(PAD_MODE);  // into Property mode
        ASSERT_EQ(viewMode, VM_PROPERTY);
        EXPECT_EQ(CmdClipBoardState::isPasteMode, 0);
        EXPECT_EQ(isFpPad[3], 0u);
        release(79);
        tap(PAD_MODE);
        ASSERT_EQ(viewMode, VM_MAIN);
        rig.nowMs += 5000;
        press(78);
        EXPECT_EQ(CmdClipBoardState::isPasteMode, 1) << "empty slot " << c.emptySlot;
        EXPECT_EQ(CmdClipBoardState::actvNo, 1);
        release(78);
        rig.nowMs += 5000;
    }
}

// The double press compared the press times as 16 bits (a press 65.6 s later
// counted as quick), and cut on whatever track was active at the second press.
TEST_F(ClipboardPads, DoublePressTimingAndTrack)
{
    struct Case
    {
        u32 gap;
        u8 trackThen;
        bool cut;
    } cases[] = {
        { 499, 0, true },
        { 500, 0, false },
        { 65536 + 100, 0, false },
        { 100, 2, true },  // track 2 is active by then: track 0 is cut all the same
    };
    for (auto& c : cases)
    {
        for (int s = 0; s < 4; ++s)
            SetNotes(0, (u8) s, { 50 + s });
        SelectRange(0, 3);
        tap(79);
        if (c.trackThen != 0)
            tap((u8) (64 + c.trackThen));
        ASSERT_EQ(actvTrk, c.trackThen);
        rig.nowMs += c.gap;
        press(79);
        release(79);
        EXPECT_EQ(FirstNotes(0, 0, 4), c.cut ? std::vector<int>(4, 255) : std::vector<int>({ 50, 51, 52, 53 }))
            << "gap " << c.gap;
        EXPECT_EQ(FirstNotes(2, 0, 4), std::vector<int>({ 70, 71, 72, 73 })) << "gap " << c.gap;
        tap(64);
        rig.nowMs += 5000;
    }
}

// "Cmd: Copy" without a selection emptied clipboard 0.
TEST_F(ClipboardPads, CopyFunctionNeedsASelection)
{
    Assign(FP_COPY, 0, 0, 1);
    lengthCB[0] = 1;
    sdCB[0][0] = sd[0][2];
    press(76);
    EXPECT_EQ(isFpPad[0], 0u);
    EXPECT_EQ(dispData[76], D_OFF);
    EXPECT_EQ(lengthCB[0], 1);
    EXPECT_EQ(sdCB[0][0].notes[0], 52);
    release(76);

    SelectRange(1, 2);
    press(76);
    EXPECT_EQ(isFpPad[0], 1u);
    EXPECT_EQ(dispData[76], D_GREEN);
    EXPECT_EQ(lengthCB[0], 2);
    EXPECT_EQ(sdCB[0][0].notes[0], 51);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepPhase, 0u);
    release(76);
}

TEST_F(ClipboardPads, CommandFunctionsActOnTheSelection)
{
    struct Case
    {
        u8 function;
        std::vector<int> after;  // first notes of steps 0..5 after the command on steps 0..1
        u8 cbLength;
    } cases[] = {
        { 13, { 255, 255, 52, 53, 255, 255 }, 2 },  // Cut
        { 14, { 255, 255, 52, 53, 255, 255 }, 9 },  // Delete
        { 15, { 60, 61, 52, 53, 255, 255 }, 9 },    // Paste (clipboard 0 holds 60..68)
        { 16, { 52, 53, 255, 255, 255, 255 }, 2 },  // Ripple Cut
        { 17, { 52, 53, 255, 255, 255, 255 }, 9 },  // Ripple Delete
        { 18, { 60, 61, 50, 51, 52, 53 }, 9 },      // Ripple Paste
        { 19, { 255, 255, 50, 51, 52, 53 }, 9 },    // Ripple Insert
        { 20, { 51, 52, 52, 53, 255, 255 }, 9 },    // Transpose Up
        { 21, { 49, 50, 52, 53, 255, 255 }, 9 },    // Transpose Down
        { 22, { 51, 50, 52, 53, 255, 255 }, 9 },    // Reverse
    };
    for (auto& c : cases)
    {
        for (int s = 0; s < 6; ++s)
            SetNotes(0, (u8) s, { s < 4 ? 50 + s : 255 });
        for (int i = 0; i < 9; ++i)
        {
            sdCB[0][i] = EmptyStep(i);
            sdCB[0][i].notes[0] = (u8) (60 + i);
        }
        lengthCB[0] = 9;
        {
            LOGIC_LOCK;  // the transpositions keep their selection: start without one
            stepSelBegin = stepSelEnd = 255;
            stepPhase = 0;
        }
        Assign(c.function, 0, 0, 1);
        press(76);
        EXPECT_EQ(isFpPad[0], 0u) << "nothing selected: refused, unlit (" << fpMenu[c.function] << ")";
        release(76);
        SelectRange(0, 1);
        press(76);
        EXPECT_EQ(isFpPad[0], 1u) << fpMenu[c.function];
        release(76);
        EXPECT_EQ(FirstNotes(0, 0, 6), c.after) << fpMenu[c.function];
        EXPECT_EQ(lengthCB[0], c.cbLength) << fpMenu[c.function];
    }
}

// --- Alternative step pads ----------------------------------------------------

TEST_F(FuncPads, ProceedAndStayEnterNotesStepByStep)
{
    Assign(FP_PROCEED, FP_STAY, 0, 1);
    struct Case { u8 pad; u8 step; };
    // Proceed moves on after the step it edited; Stay edits the target again.
    int k = 0;
    for (const Case c : { Case { 76, 0 }, Case { 76, 1 }, Case { 77, 1 }, Case { 76, 2 }, Case { 77, 2 } })
    {
        press(c.pad);
        EXPECT_EQ(stepSelBegin, c.step) << "pad " << (int) c.pad;
        EXPECT_EQ(dispData[c.pad], D_GREEN);
        const u8 note = key2note[0][k];
        tap(KEY2PAD[k++]);
        release(c.pad);
        EXPECT_EQ(stepSelBegin, 255);
        const stepData_t& st = sd[0][c.step];
        EXPECT_NE(std::find(st.notes, st.notes + 6, note), st.notes + 6) << "step " << (int) c.step;
    }
    EXPECT_EQ(CountNotes(sd[0][1]), 2) << "Stay added to the step Proceed entered";
}

// Proceed walks as playback does: after the end of the play range to its
// beginning, past the track's last step (a wrapping range) to 0.
TEST_F(FuncPads, ProceedWrapsAsPlaybackDoes)
{
    Assign(FP_PROCEED, 0, 0, 1);
    struct Case { int begin, end, from, next; };
    for (const Case c : { Case { 0, 15, 15, 0 }, Case { 4, 9, 9, 4 }, Case { 28, 3, 31, 0 }, Case { 28, 3, 3, 28 },
                          Case { 0, 31, 31, 0 } })
    {
        td[0].loopBegin = (u8) c.begin;
        td[0].loopEnd = (u8) c.end;
        td[0].loopOn = 1;
        SetPlayRange(0);
        tap((u8) c.from);  // the step pad makes it the target
        ASSERT_EQ(targetStep, c.from);
        tap(76);  // edits it
        tap(76);  // moves on
        EXPECT_EQ(targetStep, c.next) << c.begin << ".." << c.end << " from " << c.from;
    }
}

// --- Command mode, script event --------------------------------------------------

TEST_F(FuncPads, CommandModeFunctionPadsChooseThePasteFilter)
{
    isPasteFilterEn = 1;
    press(39);
    tap(PAD_MODE);
    release(39);
    ASSERT_EQ(viewMode, VM_COMMAND);
    for (u8 pad : { 78, 76, 79, 77 })
    {
        tap(pad);
        EXPECT_EQ(pasteFilterType, pad - 76);
        for (int p = 76; p < 80; ++p)
            EXPECT_EQ(dispData[p], p == pad ? D_GREEN : D_OFF) << "filter " << pad - 76 << " pad " << p;
    }
    EXPECT_EQ(lengthCB[0], 0) << "F4 ran no clipboard";
    isPasteFilterEn = 0;
    tap(78);
    EXPECT_EQ(pasteFilterType, 1) << "filter off: the pads change nothing";
    for (int p = 76; p < 80; ++p)
        EXPECT_EQ(dispData[p], D_OFF);
}

TEST_F(FuncPads, ScriptEventOnlyWhenRegistered)
{
    Assign(FP_SCRIPT, FP_SCRIPT, FP_SCRIPT, FP_SCRIPT);
    tap(77);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(dispData[77], D_OFF);
    regEvents = E_STARTUP | E_FUNCPAD;
    press(77);
    EXPECT_EQ(dispData[77], D_GREEN);
    release(77);
    tap(79);
    tap(76);
    std::vector<int> datums;
    for (auto& e : rig.events)
    {
        EXPECT_EQ(e.event, (u32) E_FUNCPAD);
        datums.push_back(e.datum);
    }
    EXPECT_EQ(datums, std::vector<int>({ 2, -2, 4, -4, 1, -1 }));
}

// --- Pad 39 with F1 and F4 --------------------------------------------------------------

TEST_F(FuncPads, Pad39WithF1ExportsTheActiveTrack)
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("fp-export");
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    midiFilePath = folder.getFullPathName();
    std::deque<std::function<void()>> posted;
    seams().currentTime = [] { return juce::Time(2026, 11, 14, 9, 5, 7, 0, true); };
    seams().postToMessageThread = [&](std::function<void()> f) { posted.push_back(std::move(f)); };
    Assign(FP_SCRIPT, 0, 0, 1);
    regEvents = E_STARTUP | E_FUNCPAD;
    SetNotes(0, 0, { 60 });

    press(39);
    press(76);
    EXPECT_EQ(isFpPad[0], 0u);
    release(76);
    release(39);
    EXPECT_TRUE(rig.events.empty()) << "F1's own function runs neither on the press nor on the release";
    ASSERT_EQ(posted.size(), 1u) << "the file is written after the pad's handling";
    EXPECT_FALSE(folder.getChildFile("Zelto_261214_090507.mid").exists());
    rig.clearPorts();
    posted.front()();
    const juce::File file = folder.getChildFile("Zelto_261214_090507.mid");
    ASSERT_TRUE(file.existsAsFile());
    juce::MemoryBlock mb;
    file.loadFileAsData(mb);
    EXPECT_EQ(mb.getSize(), 50u);
    EXPECT_EQ(juce::String::fromUTF8((const char*) mb.getData(), 4), "MThd");
    EXPECT_EQ(dispTopmost[76], D_RED);
    EXPECT_EQ(dispData[0], D_GREEN) << "X P";
    folder.deleteRecursively();
}

TEST_F(FuncPads, Pad39WithF4ShowsByeAndQuitsHalfASecondLater)
{
    Assign(FP_MUTE, 0, 0, 1);
    rig.clearPorts();
    press(39);
    press(79);
    // B and Y amber in rows 0..4, pad 79 red.
    const char* BY[5] = { "##..#.#.", "#.#.#.#.", "##...#..", "#.#..#..", "##...#.." };
    std::map<int, int> leds;
    for (auto& m : rig.ctrl())
        leds[PadOf(m)] = m[2];
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 8; ++c)
        {
            const int pad = r * 8 + c;
            EXPECT_EQ(dispData[pad], BY[r][c] == '#' ? D_AMBER : D_OFF) << "pad " << pad;
            if (BY[r][c] == '#')
            {
                EXPECT_EQ(leds[pad], AMBER) << "pad " << pad << " sent";
            }
        }
    EXPECT_EQ(leds[79], RED);
    EXPECT_EQ(lengthCB[0], 0) << "F4's own function does not run";
    EXPECT_EQ(isReqExit, 0);
    release(79);
    release(39);
    press(76);  // other pads go on working meanwhile
    EXPECT_EQ(isMute, 1);
    release(76);

    int polls = 0;
    while (rig.quitRequests == 0 && polls < 20)
    {
        rig.nowMs += 100;
        Polling100ms();
        ++polls;
    }
    EXPECT_EQ(polls, 5) << "about half a second";
    EXPECT_EQ(isReqExit, 1);
    EXPECT_EQ(dispTopmost[79], D_RED) << "the picture stays to the end";
}

// While the B Y picture shows, the pads go on working; the user then stays
// (CancelQuit): the picture goes, the pads and the controller's LEDs show
// what they would show had no quit been asked (steps, track, mode as they
// are now), no quit is asked again, and nothing is left held.
TEST_F(FuncPads, CancelQuitGivesThePadsBack)
{
    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        { "nothing", [] {} },
        { "track 2 chosen", [this] { tap(65); } },
        { "a note entered", [this] { press(48); press(4); release(4); release(48); } },
        { "Scale mode", [this] { tap(PAD_MODE); } },
    };
    constexpr int ROUNDS = 10;
    const auto restart = [this] {
        SetUp();
        Assign(0, 0, 0, 1);
        rig.quitRequests = 0;
        SetNotes(0, 0, { 60 });
        SetNotes(0, 9, { 62 });
        DispByOpe();
        rig.clearPorts();
    };
    const auto poll = [this](int rounds) {
        for (int i = 0; i < rounds; ++i)
        {
            rig.nowMs += 100;
            Polling100ms();
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No quit: the picture the pads come back to.
        restart();
        c.meanwhile();
        poll(ROUNDS);
        const std::vector<disp_t> expected(dispData, dispData + NUM_PADS);

        // The quit asked, the pads used meanwhile, the quit called off.
        restart();
        const std::vector<disp_t> start(dispData, dispData + NUM_PADS);
        press(39);
        press(79);
        release(79);
        release(39);
        c.meanwhile();
        int rounds = 0;
        while (rig.quitRequests == 0 && rounds < ROUNDS)
        {
            poll(1);
            ++rounds;
        }
        ASSERT_EQ(rig.quitRequests, 1);
        ASSERT_EQ(dispData[79], D_RED) << "the quit picture shows";
        ASSERT_EQ(dispData[0], D_AMBER) << "the quit picture shows";
        CancelQuit();
        EXPECT_EQ(isReqExit, 0);
        poll(ROUNDS - rounds);
        EXPECT_EQ(rig.quitRequests, 1) << "no quit asked after staying";
        for (size_t p = 0; p < NUM_PADS; ++p)
        {
            EXPECT_EQ(dispData[p], expected[p]) << "pad " << p;
            // What the controller shows: the last message sent for the pad,
            // or the start picture when none was.
            const Bytes last = LastLed(rig.ctrl(), (int) p);
            const int shown = last.empty() ? dispByte[start[p]] : last[2];
            EXPECT_EQ(shown, dispByte[expected[p]]) << "LED of pad " << p;
        }
        std::string why;
        EXPECT_TRUE(HeldInputAtRest(&why)) << why;
    }
}

// The half second is waited without the logic lock: the tick thread plays on.
TEST(FuncPadsThreaded, QuitWaitLeavesTheTicksRunning)
{
    LogicRig rig;
    isAutoResume = 0;
    InitLogic();
    isTimerStart = true;
    for (int s = 0; s < 32; ++s)
        SetNotes(0, (u8) s, { 60 });
    std::atomic<u32> now { 1000 };
    seams().millis = [&] { return now.load(); };
    rig.tap(PAD_PLAY);
    TickThread ticker;
    rig.press(39);
    rig.press(79);
    rig.release(79);
    rig.release(39);
    // The message thread's housekeeping: ten rounds of 100 ms; between two,
    // the tick thread must get through.
    int quitAfter = -1;
    for (int round = 1; round <= 10 && quitAfter < 0; ++round)
    {
        const int before = ticker.count();
        const u32 start = juce::Time::getMillisecondCounter();
        while (ticker.count() < before + 20 && juce::Time::getMillisecondCounter() - start < 5000)
            std::this_thread::yield();
        EXPECT_GE(ticker.count(), before + 20) << "the ticks stalled in round " << round;
        now += 100;
        Polling100ms();
        if (rig.quitRequests > 0)
            quitAfter = round;
    }
    ticker.stop();
    EXPECT_EQ(quitAfter, 5);
    EXPECT_EQ(isReqExit, 1);
    {
        LOGIC_LOCK;
        isPlay = 0;
    }
    isTimerStart = false;
}
}  // namespace

}  // namespace padrig
