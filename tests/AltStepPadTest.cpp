// The alternative step pads ("Proceed" and "Stay"): hold, play notes on the
// keyboard pads, release, and the next press edits the next step.
#include "PadRig.h"

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
class AltStepPad : public PadTest
{
protected:
    // Under the logic lock, as the function pads and the computer keys call them.
    int next(padstat_t s) { LOGIC_LOCK; return NextSel(s); }
    int stay(padstat_t s) { LOGIC_LOCK; return StaySel(s); }

    void setLoop(int blocks, int begin, int end)
    {
        td[0].blocks = (u8) blocks;
        td[0].loopBegin = (u8) begin;
        td[0].loopEnd = (u8) end;
        td[0].loopOn = 1;
        SetPlayRange(0);
    }
};

TEST_F(AltStepPad, ProceedEntersNotesStepAfterStep)
{
    const u8 noteOfKey0 = key2note[0][0];
    const u8 noteOfKey1 = key2note[0][1];

    EXPECT_EQ(next(PAD_ON), 1);
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(targetStep, 0);
    EXPECT_EQ(stepSelBegin, 0);
    EXPECT_EQ(stepSelEnd, 0);
    EXPECT_EQ(isReqClrBlink, 1);
    tap(KEY2PAD[0]);
    EXPECT_EQ(next(PAD_OFF), 1);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, 255);

    // The next press moves on to step 1 and the note goes there.
    next(PAD_ON);
    EXPECT_EQ(targetStep, 1);
    tap(KEY2PAD[1]);
    next(PAD_OFF);

    EXPECT_EQ(sd[0][0].notes[0], noteOfKey0);
    EXPECT_EQ(sd[0][1].notes[0], noteOfKey1);
    EXPECT_EQ(CountNotes(sd[0][0]), 1);
    EXPECT_EQ(CountNotes(sd[0][1]), 1);
    EXPECT_EQ(sd[0][2].notes[0], 255);
}

TEST_F(AltStepPad, StayEditsTheSameStepAgain)
{
    stay(PAD_ON);
    tap(KEY2PAD[0]);
    stay(PAD_OFF);
    stay(PAD_ON);
    EXPECT_EQ(targetStep, 0);
    tap(KEY2PAD[2]);
    stay(PAD_OFF);
    EXPECT_EQ(CountNotes(sd[0][0]), 2);
    EXPECT_EQ(sd[0][1].notes[0], 255);
}

TEST_F(AltStepPad, ProceedMovesOnlyFromTheStepItEditedLast)
{
    next(PAD_ON);
    next(PAD_OFF);
    // A step pad chose another target meanwhile: Proceed edits that one first.
    press(9);
    release(9);
    next(PAD_ON);
    EXPECT_EQ(targetStep, 9);
    next(PAD_OFF);
    next(PAD_ON);
    EXPECT_EQ(targetStep, 10);
}

// Proceed walks as playback does: after the end of the play range back to its
// beginning, past the track's last step to 0.
TEST_F(AltStepPad, ProceedWrapsAsPlaybackDoes)
{
    struct Case { int blocks, begin, end, target, expected; };
    const Case cases[] = {
        { 1, 0, 15, 15, 0 },      // end of the play range
        { 1, 0, 15, 3, 4 },
        { 1, 30, 2, 31, 0 },      // a loop wrapping over the track end
        { 1, 30, 2, 2, 30 },
        { 1, 0, 15, 31, 0 },      // a target outside the play range, at the track end
        { 4, 120, 5, 127, 0 },
        { 4, 0, 127, 127, 0 },
        { 2, 10, 10, 10, 10 },    // a single-step loop
    };
    for (const auto& c : cases)
    {
        setLoop(c.blocks, c.begin, c.end);
        stepPhase = 0;
        targetStep = (u8) c.target;
        next(PAD_ON);
        next(PAD_OFF);  // remembers the target as edited
        next(PAD_ON);
        EXPECT_EQ(targetStep, c.expected) << c.blocks << " blocks, loop " << c.begin << ".." << c.end
                                          << ", from " << c.target;
        EXPECT_EQ(stepSelBegin, c.expected);
        next(PAD_OFF);
    }
}

TEST_F(AltStepPad, TargetBeyondAShortenedTrackStartsAtZero)
{
    td[0].blocks = 4;
    SetPlayRange(0);
    targetStep = 100;
    td[0].blocks = 1;
    SetPlayRange(0);
    stay(PAD_ON);
    EXPECT_EQ(targetStep, 0);
    EXPECT_EQ(stepSelBegin, 0);
}

TEST_F(AltStepPad, PressDuringAStepHoldLetsTheStepGo)
{
    press(5);
    release(5);
    stepPhase = 1;
    isStepHold = 1;
    stepSelBegin = stepSelEnd = 5;
    EXPECT_EQ(next(PAD_ON), 1);
    EXPECT_EQ(isStepHold, 0);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(stepSelBegin, 255);
    EXPECT_EQ(stepSelEnd, 255);
}

TEST_F(AltStepPad, RangeWithoutEntryStaysSelectedAfterRelease)
{
    // Press the alternative pad, extend with a step pad, release both: the
    // range stays unless a note was entered.
    stay(PAD_ON);
    press(4);
    release(4);
    stay(PAD_OFF);
    EXPECT_EQ(stepSelBegin, 0);
    EXPECT_EQ(stepSelEnd, 4);
}
} // namespace

}  // namespace padrig
