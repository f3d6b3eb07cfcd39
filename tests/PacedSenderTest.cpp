// The General Controller's paced output at the port: every message in the
// order it was composed, each followed by its pause on the seams' clock; a
// pad still waiting takes its newer colour in place, so the queue stays
// bounded and the controller ends showing the picture; nothing reaches a
// port that has been closed.
#include "DisplayRig.h"
#include <condition_variable>
#include <map>
#include <mutex>

namespace
{
struct Stamped
{
    int at;     // the seams' clock when the message reached the port
    Bytes bytes;
    bool operator==(const Stamped& o) const { return at == o.at && bytes == o.bytes; }
};

void PrintTo(const Stamped& s, std::ostream* os) { *os << s.at << ": " << Hex(s.bytes); }

struct StampLog
{
    std::mutex lock;
    std::vector<Stamped> sent;
};

// A controller port that stamps each message with the seams' clock.
class StampPort : public MidiOutPort
{
public:
    StampPort(std::unique_ptr<MidiOutPort> p, StampLog& l) : port(std::move(p)), log(l) {}
    void send(const juce::MidiMessage& m) override
    {
        port->send(m);
        std::lock_guard<std::mutex> g(log.lock);
        log.sent.push_back({ (int) seams().hiResMillis(), Bytes(m.getRawData(), m.getRawData() + m.getRawDataSize()) });
    }
    MidiPortInfo info() const override { return port->info(); }

private:
    std::unique_ptr<MidiOutPort> port;
    StampLog& log;
};

class StampBackend : public VirtualMidiBackend
{
public:
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto p = VirtualMidiBackend::openOutput(device);
        return p == nullptr ? nullptr : std::make_unique<StampPort>(std::move(p), log);
    }
    StampLog log;
};

// A General Controller on a stamping port. The seams' clock moves only by the
// pauses; the sender can be held in a pause (hold) until let go (release).
struct PacedRig : DisplayRig
{
    PacedRig() : DisplayRig(4, false)
    {
        backend->addOutput(CTRL_OUT);
        midiDev->selectDevice(midiDev->midiOutCtrl, false, "");
        setMidiPortBackend(backend);
        midiDev->selectDevice(midiDev->midiOutCtrl, false, CTRL_OUT);
        seams().hiResMillis = [this] { return (double) clock.load(); };
        seams().sleepMs = [this](int ms) {
            std::unique_lock<std::mutex> g(holdLock);
            ++pausesBegun;
            held.notify_all();
            held.wait(g, [this] { return !holding; });
            clock += ms;
        };
    }
    ~PacedRig()
    {
        release();
        DropPacedCtrl(true);    // the sender is done with this rig's seams
    }

    // With a 2 ms running pause, compose all 80 pads and hold the sender in
    // the pause after the first: 79 pads wait.
    void composeAllAndHold()
    {
        progctrlIntervalEn = 0;
        progctrlIntervalRT = 2;
        DispFinal(0);
        holdInNextPause(0);
    }
    // Hold the sender in its next pause and wait until it is there.
    void holdInNextPause(int pausesBefore)
    {
        std::unique_lock<std::mutex> g(holdLock);
        held.wait(g, [&] { return pausesBegun > pausesBefore; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> g(holdLock);
            holding = false;
        }
        held.notify_all();
    }
    std::vector<Stamped> stamped()
    {
        DrainPacedCtrl();
        std::lock_guard<std::mutex> g(backend->log.lock);
        return backend->log.sent;
    }
    // What the controller shows: the last value each note got.
    std::map<int, int> shown()
    {
        std::map<int, int> leds;
        for (const auto& s : stamped())
            if (s.bytes.size() == 3 && (s.bytes[0] & 0xF0) == 0x90)
                leds[s.bytes[1]] = s.bytes[2];
        return leds;
    }

    std::shared_ptr<StampBackend> backend = std::make_shared<StampBackend>();
    std::atomic<int> clock { 0 };
    std::mutex holdLock;
    std::condition_variable held;
    int pausesBegun = 0;
    bool holding = true;
};
} // namespace

// With nothing waiting, the paced path leaves the port as it always did:
// a merge's changed pads in pad order, each followed by the running pause;
// a message composed after them after the last pause; the reset's 32 control
// changes at once and its 128 clears each followed by the start/exit pause.
TEST(PacedControllerOutput, EveryMessageLeavesInOrderFollowedByItsPause)
{
    progctrlIntervalEn = 0;
    progctrlIntervalRT = 3;
    PacedRig rig;
    rig.release();

    DispFinal(0);                                   // all 80 pads
    SendToCtrl(juce::MidiMessage(0xB0, 1, 2));      // composed after them
    progctrlIntervalEn = 1;
    progctrlIntervalSE = 5;
    AllSoundOff(MIDIOUT_CTRL);
    progctrlIntervalEn = 0;
    dispBuf[VM_MAIN][7] = D_RED;
    DispFinal(0);

    std::vector<Stamped> expected;
    int t = 0;
    for (int p = 0; p < NUM_PADS; ++p, t += 3)
        expected.push_back({ t, B({ 0x90, p, dispByte[D_OFF] }) });
    expected.push_back({ t, B({ 0xB0, 1, 2 }) });
    for (int ch = 0; ch < 16; ++ch)
    {
        expected.push_back({ t, B({ 0xB0 + ch, 120, 0 }) });
        expected.push_back({ t, B({ 0xB0 + ch, 123, 0 }) });
    }
    for (int n = 0; n < 128; ++n, t += 5)
        expected.push_back({ t, B({ 0x90, n, dispColorPC[0] }) });
    expected.push_back({ t, B({ 0x90, 7, dispByte[D_RED] }) });
    EXPECT_EQ(rig.stamped(), expected);
    EXPECT_EQ(rig.clock.load(), t + 3) << "the last pad is followed by its pause too";
}

// Pads that change faster than the pauses let them out: each pad still
// waiting takes its newer colour in its place, the queue never holds more
// than the 80 pads, and the controller ends showing exactly the picture.
TEST(PacedControllerOutput, AWaitingPadTakesItsNewerColourInPlace)
{
    PacedRig rig;
    rig.composeAllAndHold();

    const disp_t cycle[] = { D_RED, D_GREEN, D_AMBER, D_OFF, D_GREEN };
    size_t most = 0;
    for (int round = 0; round < 200; ++round)
    {
        for (int p = 0; p < 20; ++p)
            dispBuf[VM_MAIN][p] = cycle[(size_t) (round + p) % 5];
        DispFinal(0);
        most = std::max(most, PacedCtrlWaiting());
    }
    EXPECT_LE(most, (size_t) NUM_PADS + 1) << "80 pads waiting and the one in its pause";
    rig.release();

    const auto sent = rig.stamped();
    // Pad 0 went before the changes and comes again once; the others once each, in place.
    ASSERT_EQ(sent.size(), (size_t) NUM_PADS + 1);
    for (int p = 1; p < NUM_PADS; ++p)
        EXPECT_EQ(sent[(size_t) p].bytes, B({ 0x90, p, dispByte[dispData[p]] })) << p;
    EXPECT_EQ(sent.back().bytes, B({ 0x90, 0, dispByte[dispData[0]] }));
    const auto leds = rig.shown();
    for (int p = 0; p < NUM_PADS; ++p)
        EXPECT_EQ(leds.at(p), dispByte[dispData[p]]) << p;
    EXPECT_EQ(rig.clock.load(), 2 * (NUM_PADS + 1));
}

// A pad that changes again after another controller message was queued
// behind it does not jump that message: its old colour goes first, its new
// one after the message.
TEST(PacedControllerOutput, ANewerColourNeverOvertakesAMessageQueuedAfterIt)
{
    PacedRig rig;
    rig.composeAllAndHold();
    dispBuf[VM_MAIN][6] = D_RED;
    DispFinal(0);                                   // in place of pad 6's OFF
    SendToCtrl(juce::MidiMessage(0x90, 6, 0x33));   // behind the pads
    dispBuf[VM_MAIN][6] = D_GREEN;
    DispFinal(0);
    rig.release();

    const auto sent = rig.stamped();
    ASSERT_EQ(sent.size(), (size_t) NUM_PADS + 2);
    EXPECT_EQ(sent[6].bytes, B({ 0x90, 6, dispByte[D_RED] }));
    EXPECT_EQ(sent[NUM_PADS].bytes, B({ 0x90, 6, 0x33 }));
    EXPECT_EQ(sent[NUM_PADS + 1].bytes, B({ 0x90, 6, dispByte[D_GREEN] }));
    EXPECT_EQ(rig.shown().at(6), dispByte[D_GREEN]);
}

// Closing the controller port forgets what waits for it: nothing is sent
// after the port is gone, and a port opened again gets the whole picture.
TEST(PacedControllerOutput, NothingWaitingReachesAClosedPort)
{
    PacedRig rig;
    rig.composeAllAndHold();
    ASSERT_TRUE(rig.midiDev->selectDevice(rig.midiDev->midiOutCtrl, false, ""));
    rig.release();
    EXPECT_EQ(rig.stamped().size(), 1u) << "only the pad sent before the close";
    EXPECT_EQ(PacedCtrlWaiting(), 0u);

    ASSERT_TRUE(rig.midiDev->selectDevice(rig.midiDev->midiOutCtrl, false, CTRL_OUT));
    DispFinal(0);
    EXPECT_EQ(rig.stamped().size(), 1u + NUM_PADS);
}
