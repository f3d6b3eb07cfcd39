// The 100 ms housekeeping: status texts, long presses, quit, blink and flash,
// topmost timeout.
#include "TestSupport.h"

namespace
{
struct StatusCase
{
    const char* name;
    std::function<void()> setUp;
    const char* expected;
};

// Runs the 100 ms housekeeping routine the given number of times; the tests count calls, so each
// call stands for one 100 ms period.
void Poll(int times = 1)
{
    for (int i = 0; i < times; ++i)
        Polling100ms();
}
} // namespace

TEST(Housekeeping, FirstStatusLineByMode)
{
    // Each setUp runs after the shared reset in the loop, so a row only sets the globals that
    // differ from main mode with nothing selected. The tempo is padded to three digits, so bpm 60
    // shows as "060bpm".
    const StatusCase cases[] = {
        { "main keyboard keys", [] { viewMode = VM_MAIN; bpm = 120; pckey32mode = 0; },
          "Main Mode    120bpm    32keys: KB Inst" },
        { "main step keys, slow tempo", [] { viewMode = VM_MAIN; bpm = 60; pckey32mode = 1; },
          "Main Mode    060bpm    32keys: Steps" },
        { "command, copy, nothing selected", [] { viewMode = VM_COMMAND; cmdMenu = 47; stepSelBegin = 255; },
          "Command Mode - (Copy)" },
        { "command, copy, selected", [] { viewMode = VM_COMMAND; cmdMenu = 47; stepSelBegin = 3; stepSelEnd = 5; },
          "Command Mode - Copy" },
        { "command, none, nothing selected", [] { viewMode = VM_COMMAND; cmdMenu = 255; stepSelBegin = 255; },
          "Command Mode - (No Steps Selected)" },
        { "command, none, selected", [] { viewMode = VM_COMMAND; cmdMenu = 255; stepSelBegin = 2; },
          "Command Mode - (No Command Selected)" },
        { "command, unknown code", [] { viewMode = VM_COMMAND; cmdMenu = 50; stepSelBegin = 2; },
          "Command Mode - (No Command Selected)" },
        { "command, executed", [] { viewMode = VM_COMMAND; cmdMenu = 44; isEnterEn = 1; },
          "Command Mode - EXECUTED" },
        // The first Scale-mode call draws the names once, from the current root and scale.
        { "scale, transpose menu, root D", [] { viewMode = VM_SCALE; scaleMenu = 31; rootTone = 2; },
          "Scale Mode - Total Transpose [D, ] " },
        { "scale, no menu", [] { viewMode = VM_SCALE; scaleMenu = 255; szRoot = "C"; szScale = "Major"; },
          "Scale Mode - C Major" },
        { "scale, root menu", [] { viewMode = VM_SCALE; scaleMenu = 23; szRoot = "A"; szScale = "Minor"; },
          "Scale Mode - [A] Minor" },
        { "property, track swing", [] { viewMode = VM_PROPERTY; propMenu = 55; trkProp = 44; },
          "Property Mode - Track - Swing Value" },
        { "property, step tie state", [] { viewMode = VM_PROPERTY; propMenu = 63; stepProp = 54; stateBuf = 3; },
          "Property Mode - Step - MUTE/TIE Status  [TIE]" },
        { "property, step swing response", [] { viewMode = VM_PROPERTY; propMenu = 63; stepProp = 44; stateBuf = 3; },
          "Property Mode - Step - Swing Responce" },
        { "property, general, no item", [] { viewMode = VM_PROPERTY; propMenu = 47; songProp = 255; },
          "Property Mode - General " },
        { "snapshot", [] { viewMode = VM_SNAPSHOT; }, "Main Mode - Snapshot" },
    };
    for (const auto& c : cases)
    {
        // A fresh rig per row, so each row's status lines are recorded from empty and back() holds
        // that row's own text.
        LogicRig rig(false);
        // Reset the mode, menus, selection and execute flags before setUp, so a flag such as
        // isEnterEn set by the "command, executed" row cannot carry over into a later row.
        viewMode = VM_MAIN;
        cmdMenu = 255;
        stepSelBegin = stepSelEnd = 255;
        isEnterEn = isCurUpExec = isCurDnExec = 0;
        c.setUp();
        Poll();
        ASSERT_FALSE(rig.status1.empty()) << c.name;
        EXPECT_EQ(rig.status1.back(), juce::String(c.expected)) << c.name;
    }
}

TEST(Housekeeping, SecondStatusLineShowsTransportAndSteps)
{
    LogicRig rig(false);
    Poll();
    // Steps are shown one-based and zero-padded: nowStep 0 gives 001, nowStep 9 gives 010 and
    // nowStep 127 gives 128.
    EXPECT_EQ(rig.status2.back(), "[STOP]  Tr1: 001  Tr2: 001  Tr3: 001  Tr4: 001");
    isPlay = 1;
    nowStep[0] = 9;
    nowStep[3] = 127;
    Poll();
    EXPECT_EQ(rig.status2.back(), "[PLAY]  Tr1: 010  Tr2: 001  Tr3: 001  Tr4: 128");
    // Both lines are written on every call, changed or not.
    Poll();
    // Three polls leave three entries on each line, although the third poll changed nothing.
    EXPECT_EQ(rig.status1.size(), 3u);
    EXPECT_EQ(rig.status2.size(), 3u);
}

TEST(Housekeeping, LongPressStartsOnTheEleventhCallAndRepeatsUntilRelease)
{
    LogicRig rig(false);
    padPressTime[10] = 1;   // as a press leaves it
    // The counter starts at 1, so ten polls keep it short of the long press; the eleventh sets
    // isPadLp and zeroes the counter.
    for (int call = 1; call <= 10; ++call)
    {
        Poll();
        EXPECT_EQ(isPadLp[10], 0u) << "call " << call;
    }
    Poll();
    EXPECT_EQ(isPadLp[10], 1u);
    EXPECT_EQ(padPressTime[10], 0);
    // With the counter at zero the flag is neither set again nor cleared, so it stays on while the
    // pad is held.
    Poll();
    EXPECT_EQ(isPadLp[10], 1u);

    // A pad released before then never gets one.
    padPressTime[20] = 1;
    // Zeroing padPressTime after five polls stops the count, so ten more polls still give no long
    // press.
    Poll(5);
    padPressTime[20] = 0;
    Poll(10);
    EXPECT_EQ(isPadLp[20], 0u);
}

TEST(Housekeeping, QuitRequestIsPassedOnEveryCallWhileSet)
{
    LogicRig rig(false);
    Poll();
    EXPECT_EQ(rig.quitRequests, 0);
    // The poll does not clear isReqExit, so each poll with it set passes on one more quit request:
    // two polls give two.
    isReqExit = 1;
    Poll(2);
    EXPECT_EQ(rig.quitRequests, 2);
}

TEST(Housekeeping, StepFlashShowsOnOffOnOffThenEnds)
{
    LogicRig rig(false);
    // With one block on track 0 and block 0 active, step 5 is on the shown page; the flash value
    // is sampled from dispFlashBuf after each poll.
    td[0].blocks = 1;
    actvTrk = 0;
    actvBlk[0] = 0;
    dispFlashLS[5] = D_RED;
    std::vector<disp_t> seen;
    for (int i = 0; i < 6; ++i)
    {
        Poll();
        seen.push_back(dispFlashBuf[5]);
    }
    // Red and off alternate twice, then off; once the pattern ends, both the flash and its latched
    // source are cleared.
    EXPECT_EQ(seen, (std::vector<disp_t> { D_RED, D_OFF, D_RED, D_OFF, D_OFF, D_OFF }));
    EXPECT_EQ(dispFlash[5], D_OFF);
    EXPECT_EQ(dispFlashLS[5], D_OFF);
}

TEST(Housekeeping, TopmostMessageEndsOnTheTenthCall)
{
    LogicRig rig(false);
    for (auto& d : dispTopmost)
        d = D_RED;
    // The counter falls by one per poll: after nine polls the overlay is still up, and the tenth
    // poll resets every pad to transparent.
    dispTopmostResetCnt = 10;
    Poll(9);
    EXPECT_EQ(dispTopmost[0], D_RED);
    Poll();
    for (auto d : dispTopmost)
        EXPECT_EQ(d, D_TRANS);
}
