// Snapshot mode through its function pad: taking, recalling and keeping
// snapshots of the active track, the compaction on leaving, a full stack,
// a recall heard while the track plays, and the visit cut short.
#include "PadRig.h"

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
constexpr u8 SNAP = 76;  // F1 carries "Snapshot"

class Snapshots : public PadTest
{
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        LOGIC_LOCK;
        fpIdx[0] = FP_SNAPSHOT;
        InitFuncPad();
    }
    void TearDown() override
    {
        {
            LOGIC_LOCK;
            fpIdx[0] = FP_NONE;
            InitFuncPad();
        }
        PadTest::TearDown();
    }

    // Stored snapshots of track 0 whose step 0 holds these notes, newest first.
    void Store(std::initializer_list<int> notes)
    {
        int i = 0;
        for (int n : notes)
        {
            for (int s = 0; s < MAX_STEPS; ++s)
                sdSS[0][i][s] = EmptyStep(s);
            sdSS[0][i][0].notes[0] = (u8) n;
            ++i;
        }
        stackSize[0] = (u8) i;
    }

    std::vector<int> Stored() const
    {
        std::vector<int> v;
        for (int i = 0; i < stackSize[0]; ++i)
            v.push_back(sdSS[0][i][0].notes[0]);
        return v;
    }
};

TEST_F(Snapshots, TakingTheFirstSnapshot)
{
    SetNotes(0, 0, { 60 });
    press(SNAP);
    EXPECT_EQ(viewMode, VM_SNAPSHOT);
    EXPECT_EQ(stackSize[0], 1);
    EXPECT_EQ(dispData[40], D_RED) << "slot 0 is active";
    EXPECT_EQ(dispData[SNAP], D_GREEN);
    EXPECT_EQ(dispBlink[VM_SNAPSHOT][48], D_AMBER) << "the current state is not kept yet";
    tap(48);
    EXPECT_EQ(dispData[48], D_AMBER);
    EXPECT_EQ(dispBlink[VM_SNAPSHOT][48], D_OFF);
    release(SNAP);  // a slot pad was used: the pad was momentary
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(Stored(), std::vector<int>({ 60 }));
    EXPECT_EQ(dispBlink[VM_SNAPSHOT][48], D_OFF);
}

TEST_F(Snapshots, TapEntersAndASecondTapLeaves)
{
    Store({ 61, 62 });
    tap(SNAP);
    EXPECT_EQ(viewMode, VM_SNAPSHOT) << "a tap latches";
    EXPECT_EQ(stackSize[0], 3);
    EXPECT_EQ(dispData[SNAP], D_GREEN);
    tap(SNAP);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(Stored(), std::vector<int>({ 61, 62 })) << "nothing dropped, the current state not kept";
    EXPECT_EQ(dispData[SNAP], D_OFF);
}

TEST_F(Snapshots, RecallTogglesBackToTheStateOnEntryAndKeepFlagsToggle)
{
    SetNotes(0, 0, { 60 });
    Store({ 61, 62, 63 });
    press(SNAP);
    tap(42);
    EXPECT_EQ(sd[0][0].notes[0], 62) << "pad 42 recalls stored snapshot 1";
    EXPECT_EQ(dispData[42], D_RED);
    EXPECT_EQ(dispData[40], D_OFF);
    tap(42);
    EXPECT_EQ(sd[0][0].notes[0], 60) << "again: the state on entry";
    EXPECT_EQ(dispData[40], D_RED);
    tap(50);
    tap(50);
    EXPECT_EQ(isKeptSlot[2], 1u) << "two presses leave the kept flag as it was";
    EXPECT_EQ(dispData[50], D_AMBER);
    EXPECT_EQ(dispData[52], D_OFF) << "beyond the slots in use";

    // A slot pad beyond the slots in use writes the active slot again,
    // undoing edits made meanwhile, and changes no flag.
    SetNotes(0, 0, { 10 });
    tap(47);
    EXPECT_EQ(sd[0][0].notes[0], 60);
    tap(55);
    EXPECT_EQ(isKeptSlot[7], 0u);
    EXPECT_EQ(activeSlot, 0);
    release(SNAP);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(Stored(), std::vector<int>({ 61, 62, 63 }));
}

TEST_F(Snapshots, LeavingCompactsTheKeptSlotsInOrder)
{
    SetNotes(0, 0, { 60 });
    Store({ 61, 62, 63 });
    press(SNAP);
    tap(48);  // keep the current state
    tap(50);  // drop 62
    tap(43);  // play 63
    release(SNAP);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(Stored(), std::vector<int>({ 60, 61, 63 }));
    EXPECT_EQ(sd[0][0].notes[0], 63) << "the track keeps the active slot";
}

TEST_F(Snapshots, AFullStackDropsItsOldestOnTheNextVisit)
{
    Store({ 1, 2, 3, 4, 5, 6, 7, 8 });
    tap(SNAP);
    EXPECT_EQ(stackSize[0], 8);
    EXPECT_EQ(dispData[55], D_AMBER);
    tap(48);
    tap(SNAP);
    EXPECT_EQ(Stored(), std::vector<int>({ 255, 1, 2, 3, 4, 5, 6, 7 }));

    // Kept or not: a visit without touching a pad drops the oldest too.
    tap(SNAP);
    tap(SNAP);
    EXPECT_EQ(Stored(), std::vector<int>({ 255, 1, 2, 3, 4, 5, 6 }));
}

TEST_F(Snapshots, TheEditedTrackStaysWhateverChangesTheActiveOne)
{
    Store({ 61 });
    press(SNAP);
    // A track change from the top pads is refused with a flash.
    press(66);
    EXPECT_EQ(actvTrk, 0);
    EXPECT_EQ(dispFlash[66], D_AMBER);
    release(66);
    // A script that switches tracks does not move the recall either.
    {
        LOGIC_LOCK;
        actvTrk = 2;
    }
    tap(41);
    EXPECT_EQ(sd[0][0].notes[0], 61);
    EXPECT_EQ(sd[2][0].notes[0], 255);
    {
        LOGIC_LOCK;
        actvTrk = 0;
    }
    release(SNAP);
}

TEST_F(Snapshots, RecallIsHeardAtTheNextStepWhilePlaying)
{
    // The track plays 60 on every step; its one snapshot 72.
    for (int s = 0; s < 32; ++s)
    {
        SetNotes(0, (u8) s, { 60 });
        sdSS[0][0][s] = sd[0][s];
        sdSS[0][0][s].notes[0] = 72;
    }
    stackSize[0] = 1;
    tap(PAD_PLAY);
    rig.ticks(StepLc(0, 0) * 3 + 5);  // into the fourth step
    tap(SNAP);
    rig.clearPorts();
    tap(41);
    int waited = 0;
    while (NoteOns(rig.inst()).empty() && waited < 1000)
    {
        rig.ticks(1);
        ++waited;
    }
    const auto on = NoteOns(rig.inst());
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on.front(), 72);
    EXPECT_LE(waited, StepLc(0, 0)) << "heard at the next step";
    tap(SNAP);
    tap(PAD_PLAY);
}

// The visit cut short by the Mode pad still stores what was kept; the pad's
// later release changes nothing, and a held "Mute" is let go on entering.
TEST_F(Snapshots, AVisitCutShortLeavesNothingBehind)
{
    {
        LOGIC_LOCK;
        fpIdx[1] = FP_MUTE;
        InitFuncPad();
    }
    SetNotes(0, 0, { 60 });
    Store({ 61 });
    press(77);
    EXPECT_EQ(isMute, 1);
    press(SNAP);
    EXPECT_EQ(viewMode, VM_SNAPSHOT);
    EXPECT_EQ(isMute, 0) << "leaving Main lets the held function pads go";
    EXPECT_EQ(isFpPad[1], 0u);
    tap(48);
    tap(41);
    tap(PAD_MODE);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(isSnapShotOpe, 0);
    EXPECT_EQ(dispBlink[VM_SNAPSHOT][48], D_OFF);
    EXPECT_EQ(Stored(), std::vector<int>({ 60, 61 }));
    EXPECT_EQ(sd[0][0].notes[0], 61);
    release(SNAP);
    release(77);
    EXPECT_EQ(viewMode, VM_MAIN);
    EXPECT_EQ(isMute, 0);
    EXPECT_EQ(isFpPad[0], 0u);
    EXPECT_EQ(dispData[SNAP], D_OFF);
}
}  // namespace

}  // namespace padrig
