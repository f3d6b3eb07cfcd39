// Controller and note output against a running tick thread: the General
// Controller's paced resend never holds the logic lock through its pauses,
// and two threads never send to one port at the same time.
#include "DisplayRig.h"
#include "PlaybackRig.h"
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
} // namespace

// A full resend to the General Controller with a 1 ms pause after each pad:
// while the message thread waits out a pause, the tick thread gets the lock
// and ticks. Every pause must see a tick pass; the messages keep their order.
TEST(PacedControllerThreaded, TicksRunThroughTheResendPauses)
{
    progctrlIntervalEn = 0;
    progctrlIntervalRT = 1;
    DisplayRig rig(4, false);

    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> pauses { 0 }, pausesWithoutTick { 0 };
    TickThread* ticker = nullptr;
    seams().sleepMs = [&](int ms) {
        if (std::this_thread::get_id() != mainThread || ticker == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        pauses.fetch_add(1);
        // Once one pause saw no tick the fault is shown: wait no more.
        const auto deadline = Clock::now() + std::chrono::milliseconds(pausesWithoutTick.load() ? 0 : 500);
        const int before = ticker->count();
        while (ticker->count() < before + 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (ticker->count() < before + 1)
            pausesWithoutTick.fetch_add(1);
    };

    TickThread tick(100);
    ticker = &tick;
    {
        LOGIC_LOCK;
        isReqRefreshDisp = 1;
        DispFinal(0);           // every pad, composed under the lock
    }
    tick.stop();
    ticker = nullptr;

    EXPECT_EQ(pauses.load(), NUM_PADS);
    EXPECT_EQ(pausesWithoutTick.load(), 0);
    ByteList expected;
    for (int p = 0; p < NUM_PADS; ++p)
        expected.push_back(B({ 0x90, p, dispByte[D_OFF] }));
    EXPECT_EQ(rig.ctrl(), expected);
    std::printf("longest tick wait during the resend: %lld us\n", tick.longestUs());
}

// Pads composed on two threads while a paced send is under way leave in
// the order they were composed, none lost.
TEST(PacedControllerThreaded, MergesOfBothThreadsAllLeaveInOrder)
{
    progctrlIntervalEn = 0;
    progctrlIntervalRT = 1;
    DisplayRig rig(4, false);
    seams().sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::microseconds(ms * 100)); };
    DispFinal(0);
    rig.clearPorts();

    std::thread other([] {
        for (int p = 0; p < 16; ++p)
        {
            LOGIC_LOCK;
            dispBuf[VM_MAIN][p] = D_RED;
            DispFinal(0);
        }
    });
    for (int p = 16; p < 32; ++p)
    {
        LOGIC_LOCK;
        dispBuf[VM_MAIN][p] = D_GREEN;
        DispFinal(0);
    }
    other.join();
    FlushPacedCtrl();

    const ByteList sent = rig.ctrl();
    ASSERT_EQ(sent.size(), 32u) << Hex(sent);
    int lastRed = -1, lastGreen = 15;
    for (auto& m : sent)
    {
        ASSERT_EQ(m.size(), 3u);
        int& last = m[2] == dispByte[D_RED] ? lastRed : lastGreen;
        EXPECT_EQ(m[1], last + 1) << Hex(sent);
        last = m[1];
    }
}

namespace
{
// An output port that notices two sends inside it at once.
class OverlapPort : public MidiOutPort
{
public:
    OverlapPort(std::unique_ptr<MidiOutPort> p, std::atomic<int>& o) : port(std::move(p)), overlaps(o) {}
    void send(const juce::MidiMessage& message) override
    {
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        for (int i = 0; i < 20; ++i)
            std::this_thread::yield();     // a real encoder takes a while
        port->send(message);
        inside.fetch_sub(1);
    }
    MidiPortInfo info() const override { return port->info(); }

private:
    std::unique_ptr<MidiOutPort> port;
    std::atomic<int>& overlaps;
    std::atomic<int> inside { 0 };
};

class OverlapBackend : public VirtualMidiBackend
{
public:
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto p = VirtualMidiBackend::openOutput(device);
        return p == nullptr ? nullptr : std::make_unique<OverlapPort>(std::move(p), overlaps);
    }
    std::atomic<int> overlaps { 0 };
};
} // namespace

// PANIC on the message thread while the tick thread plays six-note chords to
// the instrument port: the two never send inside the port at once.
TEST(PortSendsThreaded, PanicAndPlaybackNeverSendAtOnce)
{
    PlayRig rig(48);
    auto backend = std::make_shared<OverlapBackend>();
    backend->addOutput(INST_OUT);
    // The instrument port closed, and opened again on the observing back end.
    ASSERT_TRUE(rig.midiDev->selectDevice(rig.midiDev->midiOutInst, false, ""));
    setMidiPortBackend(backend);
    ASSERT_TRUE(rig.midiDev->selectDevice(rig.midiDev->midiOutInst, false, INST_OUT));
    {
        LOGIC_LOCK;
        for (int s = 0; s < 32; ++s)
        {
            for (int i = 0; i < 6; ++i)
                sd[0][s].notes[i] = (u8) (40 + i * 2);
            sd[0][s].lenDiv = 8;    // 6 ticks a step
        }
        isReqContinue = 1;
        isPlay = 1;
    }
    TickThread ticker;
    for (int i = 0; i < 200; ++i)
        AllSoundOff(MIDIOUT_INST);
    ticker.stop();
    EXPECT_EQ(backend->overlaps.load(), 0);
    EXPECT_GT(backend->sentBytes(INST_OUT).size(), 200u * 32u);
}
