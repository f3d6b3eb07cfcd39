// The MIDI output functions and the note routing, against the virtual ports,
// the test synthesiser's queue and the plug-in slots; the audio queues and
// the pending request words.
#include "MidiRig.h"
#include "StandInInstrument.h"
#include <thread>
#include <type_traits>

namespace
{
// An instrument that does nothing: enough for a slot to count as loaded.
class NullInstrument : public StandInInstrument
{
};

// A plug-in slot that holds an instance.
class LoadedSlot : public PluginHost
{
public:
    LoadedSlot() { swapInstance(std::make_unique<NullInstrument>()); }
};

// Tests built on this fixture expect messages on the controller, instrument and sync outputs
// without selecting a device first. A test takes an output away by calling selectDevice with an
// empty name.
class MidiOutputTest : public MidiRigTest
{
protected:
    void SetUp() override
    {
        MidiRigTest::SetUp();
        openAll();
    }
};
} // namespace

// ---------------------------------------------------------------------------
// SendMidiOut

TEST_F(MidiOutputTest, SystemMessagesGoOutAtTheirOwnLength)
{
    // Sync must be on here: the next test shows that with sync off, sync-role messages reach no
    // port.
    isSyncEn = 1;
    struct Row { int status, d1, d2; Bytes expected; };
    // Each row gives the status and two data bytes passed in, and the exact bytes expected. The
    // real-time statuses 0xF8, 0xFB and 0xFC go out as one byte even when data is passed. Song
    // Position 0xF2 keeps both data bytes in the order given.
    const Row rows[] = {
        { 0xF8, 0, 0, B({ 0xF8 }) },                // Timing Clock
        { 0xFB, 0, 0, B({ 0xFB }) },                // Continue
        { 0xFC, 0, 0, B({ 0xFC }) },                // Stop
        { 0xF8, 12, 34, B({ 0xF8 }) },              // data bytes of a real-time status are not sent
        { 0xF2, 0x48, 0x01, B({ 0xF2, 0x48, 0x01 }) }, // Song Position, low 7 bits first
        { 0xF2, 0, 0, B({ 0xF2, 0, 0 }) },
    };
    for (const auto& r : rows)
    {
        // The ports are cleared for every row, so each expectation sees only that row's single
        // message.
        rig.clearPorts();
        SendMidiOut(MIDIOUT_SYNC, (u8) r.status, (u8) r.d1, (u8) r.d2);
        EXPECT_EQ(rig.sync(), ByteList { r.expected }) << std::hex << r.status;
        EXPECT_TRUE(rig.inst().empty());
        EXPECT_TRUE(rig.ctrl().empty());
    }
}

// Only the low four bits go: 0x95 is expected as 0x90 and 0xB3 as 0xB0. The data bytes pass
// through unchanged.
TEST_F(MidiOutputTest, ControllerRoleClearsTheChannelBitsOfAChannelStatus)
{
    SendMidiOut(MIDIOUT_CTRL, 0x95, 10, 5);
    SendMidiOut(MIDIOUT_CTRL, 0xB3, 104, 3);
    EXPECT_EQ(rig.ctrl(), (ByteList { B({ 0x90, 10, 5 }), B({ 0xB0, 104, 3 }) }));
    EXPECT_TRUE(rig.sync().empty());
}

TEST_F(MidiOutputTest, SyncGoesToTheSyncPortElseTheInstrumentPortOnlyWhileSyncIsOn)
{
    // onSync and onInst are 0 or 1: whether the row's messages should appear on that port. The
    // instrument port is expected only when sync is on and no sync port is open.
    struct Row { const char* what; u32 syncEn; bool syncOpen, instOpen; int onSync, onInst; };
    const Row rows[] = {
        { "sync on, both ports", 1, true, true, 1, 0 },
        { "sync on, no sync port", 1, false, true, 0, 1 },
        { "sync on, neither port", 1, false, false, 0, 0 },
        { "sync on, only a sync port", 1, true, false, 1, 0 },
        { "sync off, both ports", 0, true, true, 0, 0 },
        { "sync off, instrument port only", 0, false, true, 0, 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        // An empty device name leaves that output without a port, so syncOpen and instOpen decide
        // which outputs exist for the row.
        dev().selectDevice(dev().midiOutSync, false, r.syncOpen ? SYNC_OUT : "");
        dev().selectDevice(dev().midiOutInst, false, r.instOpen ? INST_OUT : "");
        isSyncEn = r.syncEn;
        rig.clearPorts();
        SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
        SendMidiOut(MIDIOUT_SYNC, 0xF2, 4, 0);
        // Each row sends a clock and a Song Position, so an expected port holds exactly two
        // messages.
        EXPECT_EQ((int) rig.sync().size(), 2 * r.onSync);
        EXPECT_EQ((int) rig.inst().size(), 2 * r.onInst);
        EXPECT_TRUE(rig.ctrl().empty());
        if (r.onInst)
        {
            EXPECT_EQ(rig.inst(), (ByteList { B({ 0xF8 }), B({ 0xF2, 4, 0 }) }));
        }
    }
}

// MIDIOUT_INST sends nothing through SendMidiOut, even with sync on. The casts to 3 and -1 check
// that out-of-range roles are ignored rather than sent somewhere.
TEST_F(MidiOutputTest, InstrumentRoleAndUnknownRolesSendNothing)
{
    isSyncEn = 1;
    SendMidiOut(MIDIOUT_INST, 0xF8, 0, 0);
    SendMidiOut((midiOut_t) 3, 0xF8, 0, 0);
    SendMidiOut((midiOut_t) -1, 0x90, 1, 1);
    EXPECT_TRUE(rig.ctrl().empty());
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.sync().empty());
}

// Routes 2 and 1 would otherwise send track 0 to the instrument port and track 1 to the test
// synthesiser. So the empty ports show that a first data byte of 255 is dropped on every role and
// every route.
TEST_F(MidiOutputTest, FirstDataByte255IsNeverSent)
{
    isSyncEn = 1;
    routingType[0] = 2;
    routingType[1] = 1;
    SendMidiOut(MIDIOUT_SYNC, 0xF8, 255, 0);
    SendMidiOut(MIDIOUT_CTRL, 0x90, 255, 3);
    SendMidiOutPlay(0, 0, 0x90, 255, 100);
    SendMidiOutPlay(1, 0, 0x90, 255, 100);
    EXPECT_TRUE(rig.ctrl().empty());
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.sync().empty());
    EXPECT_TRUE(rig.drainSynth().empty());
}

TEST_F(MidiOutputTest, JavaScriptControlledSilencesClockTransportAndTheControllerReset)
{
    // Controller type 5 is the script-controlled one. Clock and transport on the sync role,
    // controller notes and the controller reset must all produce nothing, not even pauses.
    midiCtrlType = 5;
    isSyncEn = 1;
    SendMidiOut(MIDIOUT_SYNC, 0xF8, 0, 0);
    SendMidiOut(MIDIOUT_SYNC, 0xFC, 0, 0);
    SendMidiOut(MIDIOUT_CTRL, 0x90, 1, 3);
    AllSoundOff(MIDIOUT_CTRL);
    EXPECT_TRUE(rig.ctrl().empty());
    EXPECT_TRUE(rig.sync().empty());
    EXPECT_TRUE(rig.inst().empty());
    EXPECT_TRUE(rig.pauses().empty());

    // The script still reaches the controller directly, and the instrument
    // silencing is untouched.
    EXPECT_TRUE(dev().sendToMidiOutCtrl(juce::MidiMessage(0x90, 1, 5)));
    AllSoundOff(MIDIOUT_INST);
    EXPECT_EQ(rig.ctrl(), ByteList { B({ 0x90, 1, 5 }) });
    EXPECT_EQ(rig.inst(), SilencingMessages());
}

// ---------------------------------------------------------------------------
// SendMidiOutPlay

TEST_F(MidiOutputTest, TheChannelReplacesTheStatusChannelAndProgramChangesHaveTwoBytes)
{
    // Route 2 plays into the instrument port and route 1 into the test synthesiser, as the
    // route-table test below also expects.
    routingType[0] = 2;
    routingType[1] = 1;
    SendMidiOutPlay(0, 3, 0x95, 60, 100);
    SendMidiOutPlay(0, 15, 0x90, 61, 0);
    SendMidiOutPlay(0, 5, 0xC0, 7, 99);
    // The channel replaces the status's low nibble: 0x12 modulo 16 is 2, so 0xBF becomes 0xB2.
    // Likewise, 0xC0 on channel 5 becomes 0xC5 and loses its second data byte, 99.
    SendMidiOutPlay(0, 0x12, 0xBF, 7, 80);     // channel taken modulo 16
    EXPECT_EQ(rig.inst(), (ByteList { B({ 0x93, 60, 100 }), B({ 0x9F, 61, 0 }), B({ 0xC5, 7 }), B({ 0xB2, 7, 80 }) }));

    SendMidiOutPlay(1, 9, 0xC3, 12, 0);
    SendMidiOutPlay(1, 9, 0x80, 60, 100);
    EXPECT_EQ(rig.drainSynth(), (ByteList { B({ 0xC9, 12 }), B({ 0x89, 60, 100 }) }));
}

TEST_F(MidiOutputTest, RouteTableWithItsFallbacksToTheTestSound)
{
    // Four loaded slots let each row point deviceTargets at either loaded slots or the rig's empty
    // ones.
    LoadedSlot loaded[4];
    enum Dest { NOWHERE, SYNTH, INST, SLOT };
    struct Row { int route; bool instOpen; bool slotLoaded; Dest dest; };
    // Routes 3 to 6 map to slots 0 to 3. An empty slot, or route 2 with no instrument port, falls
    // back to the test synthesiser. Routes 0, 7, -1 and 100 reach nothing.
    const Row rows[] = {
        { 0, true, true, NOWHERE },
        { 1, true, true, SYNTH },
        { 2, true, true, INST },
        { 2, false, true, SYNTH },
        { 3, true, true, SLOT }, { 4, true, true, SLOT }, { 5, true, true, SLOT }, { 6, true, true, SLOT },
        { 3, true, false, SYNTH }, { 4, true, false, SYNTH }, { 5, true, false, SYNTH }, { 6, true, false, SYNTH },
        { 7, true, true, NOWHERE },
        { -1, true, true, NOWHERE },
        { 100, true, true, NOWHERE },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "route " << r.route << " inst " << r.instOpen << " loaded " << r.slotLoaded);
        dev().selectDevice(dev().midiOutInst, false, r.instOpen ? INST_OUT : "");
        for (int s = 0; s < 4; ++s)
            deviceTargets.slots[s] = r.slotLoaded ? static_cast<PluginHost*>(&loaded[s]) : &rig.slots[s];
        routingType[1] = r.route;
        rig.clearPorts();
        rig.drainSynth();

        // Channel 2 on status 0x90 is expected as 0x92 wherever the note lands.
        SendMidiOutPlay(1, 2, 0x90, 64, 90);

        const ByteList note { B({ 0x92, 64, 90 }) };
        EXPECT_EQ(rig.drainSynth(), r.dest == SYNTH ? note : ByteList());
        EXPECT_EQ(rig.inst(), r.dest == INST ? note : ByteList());
        for (int s = 0; s < 4; ++s)
        {
            juce::MidiBuffer b;
            // Draining both reads this row's count and empties the collector, so the next row
            // starts from zero.
            deviceTargets.slots[s]->midiCollector.drainTo(b);
            const bool here = r.dest == SLOT && s == r.route - 3;
            EXPECT_EQ(b.getNumEvents(), here ? 1 : 0) << "slot " << s;
        }
        EXPECT_TRUE(rig.ctrl().empty());
        EXPECT_TRUE(rig.sync().empty());
    }
}

TEST_F(MidiOutputTest, TrackIndexAboveThreeSendsNothing)
{
    // Every track gets route 1, so nothing but the track index can stop the note reaching the test
    // synthesiser.
    for (int& r : routingType)
        r = 1;
    SendMidiOutPlay(4, 0, 0x90, 60, 100);
    SendMidiOutPlay(255, 0, 0x90, 60, 100);
    EXPECT_TRUE(rig.drainSynth().empty());
    EXPECT_TRUE(rig.inst().empty());
}

TEST_F(MidiOutputTest, LoadedSlotTakesVolumeAndProgramAsPendingWordsTheLaterWinning)
{
    LoadedSlot slot1;
    deviceTargets.slots[1] = &slot1;
    routingType[0] = 4;     // "Plug-in 2"
    routingType[1] = 4;

    // A pending volume word is 0x1000 plus the channel shifted left 8 plus the value. For channel
    // 2 and value 90 that is 4096 + 512 + 90 = 4698. The second write replaces the first rather
    // than queuing.
    SendMidiOutPlay(0, 2, 0xB0, 7, 100);
    SendMidiOutPlay(0, 2, 0xB0, 7, 90);
    EXPECT_EQ(slot1.reqVolume.load(), 0x1000 + (2 << 8) + 90);

    // Two tracks on different channels: the later request wins, on its own channel.
    SendMidiOutPlay(1, 9, 0xB0, 7, 0xFF);      // value kept to 7 bits
    // 0xFF is masked to 0x7F, and channel 9 replaces channel 2 in the word: 4096 + 2304 + 127 =
    // 6527.
    EXPECT_EQ(slot1.reqVolume.load(), 0x1000 + (9 << 8) + 0x7F);
    SendMidiOutPlay(0, 2, 0xC0, 5, 0);
    SendMidiOutPlay(1, 9, 0xC0, 17, 0);
    // The program change of track 1 on channel 9 comes last, so the word holds 4096 + 2304 + 17.
    // The CC 7 and program messages themselves are not queued for the slot.
    EXPECT_EQ(slot1.reqProgram.load(), 0x1000 + (9 << 8) + 17);

    // Everything else is queued for the slot, in order; nothing plays on the test sound.
    SendMidiOutPlay(0, 2, 0x90, 60, 100);
    SendMidiOutPlay(0, 2, 0xB0, 10, 64);
    SendMidiOutPlay(0, 2, 0x90, 60, 0);
    juce::MidiBuffer b;
    slot1.midiCollector.drainTo(b);
    ByteList got;
    for (const auto meta : b)
        got.emplace_back(meta.data, meta.data + meta.numBytes);
    EXPECT_EQ(got, (ByteList { B({ 0x92, 60, 100 }), B({ 0xB2, 10, 64 }), B({ 0x92, 60, 0 }) }));
    EXPECT_TRUE(rig.drainSynth().empty());

    // The same slot empty: the note plays on the test synthesiser, the words stay untouched.
    deviceTargets.slots[1] = &rig.slots[1];
    SendMidiOutPlay(0, 2, 0x90, 62, 100);
    SendMidiOutPlay(0, 2, 0xB0, 7, 50);
    EXPECT_EQ(rig.drainSynth(), (ByteList { B({ 0x92, 62, 100 }), B({ 0xB2, 7, 50 }) }));
    EXPECT_EQ(rig.slots[1].reqVolume.load(), 0);
}

TEST(MidiRequestWords, AreAtomicWordsSoAWriteBetweenReadAndClearIsNotLost)
{
    // These assertions stop compilation if a request word or flag stops being an atomic of this
    // exact type.
    static_assert(std::is_same<decltype(PluginHost::reqVolume), std::atomic<int>>::value, "reqVolume");
    static_assert(std::is_same<decltype(PluginHost::reqProgram), std::atomic<int>>::value, "reqProgram");
    static_assert(std::is_same<decltype(PluginHost::isReqAllSoundOff), std::atomic<bool>>::value, "flag");
    static_assert(std::is_same<decltype(SynthAudioSource::isReqAllSoundOff), std::atomic<bool>>::value, "flag");
    EXPECT_TRUE(std::atomic<int>::is_always_lock_free);
}

// ---------------------------------------------------------------------------
// AllSoundOff and SilenceRoute

namespace
{
// This builds the expected controller reset. First come the silencing messages, then a note-on for
// each note 0 to 127, with velocity offValue for type 4 and 0 otherwise. Types 0 to 2 then add 128
// control changes with value 0.
ByteList ControllerReset(int type, u8 offValue)
{
    ByteList l = SilencingMessages();
    for (int n = 0; n < 128; ++n)
        l.push_back(B({ 0x90, n, type == 4 ? offValue : 0 }));
    if (type <= 2)
        for (int c = 0; c < 128; ++c)
            l.push_back(B({ 0xB0, c, 0 }));
    return l;
}
} // namespace

TEST_F(MidiOutputTest, ControllerResetByTypeWithExactCountsAndOrder)
{
    // With type 4, the expected note velocities equal this palette entry, 12.
    dispColorPC[0] = 12;
    struct Row { u32 type; size_t count; };
    // The counts imply 32 silencing messages: 288 = 32 + 128 + 128 for types 0 to 2, and 160 = 32
    // + 128 for types 3 and 4. Type 5 gets nothing.
    const Row rows[] = { { 0, 288 }, { 1, 288 }, { 2, 288 }, { 3, 160 }, { 4, 160 }, { 5, 0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "type " << r.type);
        midiCtrlType = r.type;
        rig.clearPorts();
        AllSoundOff(MIDIOUT_CTRL);
        const auto got = rig.ctrl();
        ASSERT_EQ(got.size(), r.count);
        if (r.type < 5)
        {
            EXPECT_EQ(got, ControllerReset((int) r.type, 12));
        }
        EXPECT_TRUE(rig.inst().empty());
        EXPECT_TRUE(rig.sync().empty());
    }
}

TEST_F(MidiOutputTest, GeneralControllerResetIsPacedThroughTheSleepSeam)
{
    midiCtrlType = 4;
    struct Row { u8 en, se; size_t sleeps; };
    // Pacing enabled with 5 ms gives one 5 ms pause per note, 128 in all. A zero interval, or
    // pacing disabled, gives no pause at all.
    const Row rows[] = { { 1, 5, 128 }, { 1, 0, 0 }, { 0, 5, 0 } };
    for (const auto& r : rows)
    {
        progctrlIntervalEn = r.en;
        progctrlIntervalSE = r.se;
        rig.clearPauses();
        AllSoundOff(MIDIOUT_CTRL);
        ASSERT_EQ(rig.pauses().size(), r.sleeps);
        for (int ms : rig.pauses())
            EXPECT_EQ(ms, r.se);
    }

    // Pacing belongs to the General Controller only.
    midiCtrlType = 0;
    progctrlIntervalEn = 1;
    progctrlIntervalSE = 5;
    rig.clearPauses();
    AllSoundOff(MIDIOUT_CTRL);
    EXPECT_TRUE(rig.pauses().empty());
}

TEST_F(MidiOutputTest, GeneralControllerSleepsAfterEveryNoteIncludingTheLast)
{
    midiCtrlType = 4;
    progctrlIntervalEn = 1;
    progctrlIntervalSE = 3;
    std::vector<size_t> sentBeforeSleep;
    // The sleep seam is replaced so that each pause records how many controller messages were
    // already sent.
    seams().sleepMs = [&](int) { sentBeforeSleep.push_back(rig.ctrl().size()); };
    AllSoundOff(MIDIOUT_CTRL);
    DrainPacedCtrl();
    ASSERT_EQ(sentBeforeSleep.size(), 128u);
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(sentBeforeSleep[i], 32 + i + 1);
}

TEST_F(MidiOutputTest, InstrumentSilencingSetsEveryFlagAndSilencesTheInstrumentPort)
{
    // One call must raise the synthesiser's flag and every slot's flag, and also send the
    // silencing messages to the instrument port.
    AllSoundOff(MIDIOUT_INST);
    EXPECT_TRUE(rig.synth.isReqAllSoundOff.load());
    for (auto& s : rig.slots)
        EXPECT_TRUE(s.isReqAllSoundOff.load());
    EXPECT_EQ(rig.inst(), SilencingMessages());
    EXPECT_TRUE(rig.ctrl().empty());
    EXPECT_TRUE(rig.sync().empty());

    // No instrument port: the flags all the same, nothing sent.
    dev().selectDevice(dev().midiOutInst, false, "");
    rig.clearPorts();
    rig.synth.isReqAllSoundOff = false;
    AllSoundOff(MIDIOUT_INST);
    EXPECT_TRUE(rig.synth.isReqAllSoundOff.load());
    EXPECT_TRUE(rig.inst().empty());

    // Other roles: nothing.
    rig.synth.isReqAllSoundOff = false;
    AllSoundOff(MIDIOUT_SYNC);
    AllSoundOff((midiOut_t) 7);
    EXPECT_FALSE(rig.synth.isReqAllSoundOff.load());
    EXPECT_TRUE(rig.ctrl().empty());
    EXPECT_TRUE(rig.sync().empty());
}

TEST_F(MidiOutputTest, SilenceRouteSilencesOnlyWhatTheRoutePlaysInto)
{
    // The range -1 to 8 covers routes below and above the valid 0 to 6.
    for (int route = -1; route <= 8; ++route)
    {
        SCOPED_TRACE(testing::Message() << "route " << route);
        rig.clearPorts();
        rig.synth.isReqAllSoundOff = false;
        for (auto& s : rig.slots)
            s.isReqAllSoundOff = false;

        SilenceRoute(route);

        // Only route 1 flags the synthesiser, only route 2 sends to the instrument port, and route
        // s + 3 flags slot s alone.
        EXPECT_EQ(rig.synth.isReqAllSoundOff.load(), route == 1);
        EXPECT_EQ(rig.inst(), route == 2 ? SilencingMessages() : ByteList());
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(rig.slots[s].isReqAllSoundOff.load(), route == s + 3) << "slot " << s;
        EXPECT_TRUE(rig.ctrl().empty());
    }
}

// ---------------------------------------------------------------------------
// The audio queue

namespace
{
// This empties the queue into a MidiBuffer and returns each message's bytes in buffer order. When
// asked, it also collects each message's sample position.
ByteList Drain(MidiQueue& q, std::vector<int>* positions = nullptr)
{
    juce::MidiBuffer b;
    q.drainTo(b);
    ByteList out;
    for (const auto meta : b)
    {
        out.emplace_back(meta.data, meta.data + meta.numBytes);
        if (positions != nullptr)
            positions->push_back(meta.samplePosition);
    }
    return out;
}
} // namespace

TEST(MidiQueue, EveryMessagePlaysAtTheFirstSampleOfTheNextBlockInTheOrderQueued)
{
    MidiQueue q;
    // The 123.0 time stamp is expected to be ignored: the position checked below is still 0.
    q.add(juce::MidiMessage(0x90, 60, 100, 123.0));     // a time stamp changes nothing
    q.add(juce::MidiMessage(0x90, 64, 100));
    q.add(juce::MidiMessage(0xC0, 5));
    q.add(juce::MidiMessage(0x90, 60, 0));
    std::vector<int> positions;
    EXPECT_EQ(Drain(q, &positions), (ByteList { B({ 0x90, 60, 100 }), B({ 0x90, 64, 100 }), B({ 0xC0, 5 }), B({ 0x90, 60, 0 }) }));
    EXPECT_EQ(positions, (std::vector<int> { 0, 0, 0, 0 }));
    EXPECT_EQ(q.size(), 0);
    EXPECT_TRUE(Drain(q).empty());
}

TEST(MidiQueue, AGapOfManyBlocksLosesNothing)
{
    // Whatever time passes between two audio callbacks, the queued messages
    // (note-offs included) all play in the next block.
    // (4000: far more than playback queues between two blocks.)
    MidiQueue q;
    // Note-ons and note-offs alternate, and each is checked in place after the gap.
    for (int i = 0; i < 4000; ++i)
        q.add(juce::MidiMessage(0x90, i % 128, i % 2 == 0 ? 100 : 0));
    // The sleep stands for a long pause between audio callbacks before the single drain.
    juce::Thread::sleep(50);
    const auto got = Drain(q);
    ASSERT_EQ(got.size(), 4000u);
    EXPECT_EQ(q.overflows(), 0);
    for (int i = 0; i < 4000; ++i)
        EXPECT_EQ(got[(size_t) i], B({ 0x90, i % 128, i % 2 == 0 ? 100 : 0 }));
}

TEST(MidiQueue, IsBoundedAndAnOverflowDiscardsAndFlushesTheNotes)
{
    MidiQueue q;
    // The queue is filled exactly to capacity with no drain, and this must not count as an
    // overflow.
    for (int i = 0; i < MidiQueue::capacity; ++i)
        q.add(juce::MidiMessage(0x90, i % 128, 100));
    EXPECT_EQ(q.size(), MidiQueue::capacity);
    EXPECT_EQ(q.overflows(), 0);

    // No audio device drains it: the next message overflows.
    q.add(juce::MidiMessage(0x80, 1, 0));
    // The overflow discards what was queued and keeps only the new message, so the size is 1 and
    // the overflow count is 1.
    EXPECT_EQ(q.size(), 1);
    EXPECT_EQ(q.overflows(), 1);
    for (int i = 0; i < 3 * MidiQueue::capacity; ++i)
        q.add(juce::MidiMessage(0x90, 2, 100));
    EXPECT_LE(q.size(), MidiQueue::capacity);

    // The flush armed by the overflow is expected to survive clear. The next drain first gives CC
    // 123 (All Notes Off) with value 0 on all 16 channels, then the queued message, all at sample
    // 0.
    q.clear();
    q.add(juce::MidiMessage(0x91, 7, 100));
    ByteList expected;
    for (int ch = 0; ch < 16; ++ch)
        expected.push_back(B({ 0xB0 + ch, 123, 0 }));
    expected.push_back(B({ 0x91, 7, 100 }));
    std::vector<int> positions;
    EXPECT_EQ(Drain(q, &positions), expected);
    EXPECT_EQ(positions, std::vector<int>(17, 0));
    // The flush comes once.
    q.add(juce::MidiMessage(0x91, 8, 100));
    EXPECT_EQ(Drain(q), ByteList { B({ 0x91, 8, 100 }) });
}

TEST(MidiQueue, ThreadedProducersAndTheAudioThreadKeepEveryMessageInOrder)
{
    MidiQueue q;
    // There are four producers of 400 messages each, 1600 in all, drained concurrently by one
    // consumer.
    constexpr int producers = 4, perProducer = 400;
    std::atomic<bool> done { false };
    ByteList drained;
    // The consumer drains until done is set, then drains once more to catch messages added just
    // before the flag.
    std::thread audio([&] {
        while (!done.load())
        {
            auto part = Drain(q);
            drained.insert(drained.end(), part.begin(), part.end());
            std::this_thread::yield();
        }
        auto part = Drain(q);
        drained.insert(drained.end(), part.begin(), part.end());
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&q, p] {
            for (int i = 0; i < perProducer; ++i)
                q.add(juce::MidiMessage(0x90 + p, i % 128, i / 128 + 1));
        });
    for (auto& t : threads)
        t.join();
    done = true;
    audio.join();

    ASSERT_EQ(drained.size(), (size_t) (producers * perProducer));
    EXPECT_EQ(q.overflows(), 0);
    int next[producers] = {};
    for (const auto& m : drained)
    {
        const int p = m[0] - 0x90;
        ASSERT_GE(p, 0);
        ASSERT_LT(p, producers);
        // Rebuilding i from note and velocity must give each producer's next expected number.
        // Producers may interleave, but each one's messages must arrive complete and in order.
        EXPECT_EQ(m[1] + 128 * (m[2] - 1), next[p]);
        ++next[p];
    }
}
