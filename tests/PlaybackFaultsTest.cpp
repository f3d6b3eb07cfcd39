// Faults of the transport found by playing: the start paths and the
// requests they leave behind, swing after the Time Base is rounded, and
// note-offs that must follow their note-on to where it went.
#include "PadRig.h"
#include "StandInInstrument.h"

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
using PlaybackFaults = PadTest;

constexpr int VEL = 95;         // velocity of a default step and of a key

// After start-up every track has a clear-tick request pending. A rewind start
// must consume it, or the next plain resume restarts every track at the first
// tick of its step and the tracks lose their phase.
TEST_F(PlaybackFaults, RewindStartConsumesTheClearTickRequests)
{
    td[1].noteVal = 4;          // 12 ticks a step against track 0's 48
    NumberSteps(0, 32);
    NumberSteps(1, 32);
    press(PAD_SHIFT);
    tap(PAD_PLAY);
    release(PAD_SHIFT);
    rig.ticks(30);              // track 0 in step 0, track 1 6 ticks into step 2
    tap(PAD_PLAY);
    rig.ticks(1);
    rig.clearPorts();

    tap(PAD_PLAY);              // plain resume: track 0 restarts step 0, track 1 keeps its phase
    rig.ticks(1);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 40, VEL), NoteOn(1, 40, VEL) })) << Hex(rig.inst());
}

// A repeat start consumes them too.
TEST_F(PlaybackFaults, RepeatStartConsumesTheClearTickRequests)
{
    td[1].noteVal = 4;
    NumberSteps(0, 32);
    NumberSteps(1, 32);
    press(39);
    tap(PAD_PLAY);              // repeat of the launch position: step 0 everywhere
    release(39);
    rig.ticks(30);
    tap(PAD_PLAY);
    rig.ticks(1);
    rig.clearPorts();

    tap(PAD_PLAY);
    rig.ticks(1);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 40, VEL), NoteOn(1, 40, VEL) })) << Hex(rig.inst());
}

// A track moved by hand (Shift + step pad) while a rewind waits for its
// boundary: the rewind wins, and the begin step is not played twice.
TEST_F(PlaybackFaults, RewindOverridesAPositionSetWhileItWaited)
{
    NumberSteps(0, 32);
    tap(PAD_PLAY);
    rig.ticks(1 + 48 * 3 + 10);     // inside step 3
    press(PAD_SHIFT);
    tap(PAD_PLAY);                  // rewind at track 0's next boundary
    tap(10);                        // and a position set by hand meanwhile
    release(PAD_SHIFT);
    rig.clearPorts();
    rig.ticks(48 * 3);
    EXPECT_EQ(NoteOns(rig.inst()), (std::vector<int> { 40, 41, 42 })) << Hex(rig.inst());
}

// pad 39 + Play starts again from where the previous start began, also when
// that start was a rewind.
TEST_F(PlaybackFaults, RepeatAfterARewindStartGoesBackToTheRewind)
{
    NumberSteps(0, 32);
    press(8);
    tap(PAD_PLAY);                  // an earlier start from step 8
    release(8);
    rig.ticks(1 + 48 * 2);
    tap(PAD_PLAY);
    rig.ticks(1);

    press(PAD_SHIFT);
    tap(PAD_PLAY);                  // a rewind start: step 0
    release(PAD_SHIFT);
    rig.ticks(1 + 48 * 2 + 5);
    tap(PAD_PLAY);
    rig.ticks(1);
    rig.clearPorts();

    press(39);
    tap(PAD_PLAY);
    release(39);
    rig.ticks(1);
    EXPECT_EQ(rig.inst(), (ByteList { NoteOn(0, 40, VEL) })) << Hex(rig.inst());
}

// A file saved at swing 110 read with Time Base 110: start-up rounds the
// Time Base down to 96, and the swing must follow it. Step 0 (lengthened)
// then lasts 2 x 96 ticks; with swing 110 it lasted 206.
TEST(PlaybackFaultsSwing, SwingIsKeptWithinTheRoundedTimeBase)
{
    LogicRig rig;
    const juce::File folder = seams().settingsFolder();
    ASSERT_TRUE(folder.createDirectory());
    isAutoResume = 0;
    timebase = 110;
    InitLogic();
    SetNotes(0, 0, { 60 });
    SetNotes(0, 2, { 62 });
    td[0].swing = 110;
    ASSERT_TRUE(WriteSequenceFile(folder));

    isAutoResume = 1;
    timebase = 110;
    timebaseXp = 110;
    for (auto& r : routingType)
        r = 2;
    InitLogic();
    isTimerStart = true;
    EXPECT_EQ(timebase, 96);
    EXPECT_EQ(td[0].swing, 96);

    rig.clearPorts();
    rig.tap(PAD_PLAY);
    std::vector<std::pair<int, Bytes>> ons;
    for (int tick = 0; tick < 260; ++tick)
    {
        const size_t before = rig.inst().size();
        rig.ticks(1);
        const auto sent = rig.inst();
        for (size_t i = before; i < sent.size(); ++i)
            if (sent[i][2] != 0)
                ons.emplace_back(tick, sent[i]);
    }
    isTimerStart = false;
    const std::vector<std::pair<int, Bytes>> expected { { 0, NoteOn(0, 60, VEL) }, { 192, NoteOn(0, 62, VEL) } };
    EXPECT_EQ(ons, expected);
}

// ---------------------------------------------------------------------------
// A note-off goes where its note-on went. Track 0 on "Plug-in 1" with the slot
// empty plays on the test sound; while a note sounds, the slot gets a plug-in
// or the route changes. The note-off must still reach the test sound.
// ---------------------------------------------------------------------------

struct FollowCase
{
    const char* name;
    // Start a note on track 0 (returns its number); end it.
    int (*start)(LogicRig&);
    void (*end)(LogicRig&);
    // What changes while it sounds.
    void (*change)(LogicRig&);
};

class NoteOffFollows : public PadTest, public testing::WithParamInterface<FollowCase>
{
};

int StartStep(LogicRig& rig)
{
    SetNotes(0, 0, { 60 });
    rig.tap(PAD_PLAY);
    rig.ticks(1);
    return 60;
}
void EndStep(LogicRig& rig)
{
    rig.tap(PAD_PLAY);          // stop: the note-offs at once
}
int StartAudition(LogicRig& rig)
{
    SetNotes(0, 3, { 64 });
    rig.press(3);
    return 64;
}
void EndAudition(LogicRig& rig) { rig.release(3); }
int StartKey(LogicRig& rig)
{
    rig.press(KEY2PAD[0]);
    return key2note[0][0];
}
void EndKey(LogicRig& rig) { rig.release(KEY2PAD[0]); }

void FillSlot(LogicRig& rig) { rig.slots[0].swapInstance(std::make_unique<StandInInstrument>()); }
void RouteToMidiOut(LogicRig&) { routingType[0] = 2; }

TEST_P(NoteOffFollows, TheTestSoundGetsItsNoteOff)
{
    const FollowCase& c = GetParam();
    routingType[0] = 3;
    rig.drainSynth();
    const int note = c.start(rig);
    c.change(rig);
    c.end(rig);
    const ByteList synth = rig.drainSynth();
    ASSERT_EQ(synth.size(), 2u) << Hex(synth);
    EXPECT_EQ(synth[0][0], 0x90);
    EXPECT_EQ(synth[0][1], note);
    EXPECT_EQ(synth[1], NoteOff(0, note)) << Hex(synth);
    EXPECT_TRUE(rig.drainSlot(0).empty());
    EXPECT_TRUE(rig.inst().empty()) << Hex(rig.inst());
}

INSTANTIATE_TEST_SUITE_P(
    PlaybackFaults, NoteOffFollows,
    testing::Values(FollowCase { "StepSlotFills", StartStep, EndStep, FillSlot },
                    FollowCase { "StepRouteChanges", StartStep, EndStep, RouteToMidiOut },
                    FollowCase { "AuditionSlotFills", StartAudition, EndAudition, FillSlot },
                    FollowCase { "AuditionRouteChanges", StartAudition, EndAudition, RouteToMidiOut },
                    FollowCase { "KeySlotFills", StartKey, EndKey, FillSlot },
                    FollowCase { "KeyRouteChanges", StartKey, EndKey, RouteToMidiOut }),
    [](const testing::TestParamInfo<FollowCase>& i) { return std::string(i.param.name); });

// Once the slot holds a plug-in, a new note goes there, and so does its note-off.
TEST_F(PlaybackFaults, NoteStartedOnAFilledSlotEndsThere)
{
    routingType[0] = 3;
    FillSlot(rig);
    rig.drainSynth();
    press(KEY2PAD[0]);
    const int note = key2note[0][0];
    routingType[0] = 1;
    release(KEY2PAD[0]);
    EXPECT_EQ(rig.drainSlot(0), (ByteList { NoteOn(0, note, VEL), NoteOff(0, note) }));
    EXPECT_TRUE(rig.drainSynth().empty());
}
}  // namespace

}  // namespace padrig
