// The instrument output changed while the real tick clock plays: a note
// begun on a port ends on that port, or the port's reset ends it, and once a
// port's reset has begun nothing more reaches it.
#include "PlaybackRig.h"
#include "TestProcesses.h"
#include "app/TickClock.h"
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
bool IsResetMessage(const Bytes& m)
{
    return m.size() == 3 && (m[0] & 0xF0) == 0xB0 && (m[1] == 120 || m[1] == 123) && m[2] == 0;
}

// Everything one open port got, in order.
struct PortStream
{
    juce::String name;
    std::mutex lock;
    ByteList bytes;
};

// An output port that keeps its own stream, and whose reset is slow: the
// last message of All Sound Off takes a few milliseconds to leave, as a
// slow device (or a preempted sender) takes it. Not a wait for anything:
// the tick plays on meanwhile.
class RecordingPort : public MidiOutPort
{
public:
    RecordingPort(std::unique_ptr<MidiOutPort> p, std::shared_ptr<PortStream> s) : port(std::move(p)), stream(std::move(s)) {}
    void send(const juce::MidiMessage& message) override
    {
        const Bytes b(message.getRawData(), message.getRawData() + message.getRawDataSize());
        {
            std::lock_guard<std::mutex> g(stream->lock);
            stream->bytes.push_back(b);
        }
        if (b == B({ 0xBF, 123, 0 }))
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        port->send(message);
    }
    MidiPortInfo info() const override { return port->info(); }

private:
    std::unique_ptr<MidiOutPort> port;
    std::shared_ptr<PortStream> stream;
};

class RecordingBackend : public VirtualMidiBackend
{
public:
    RecordingBackend()
    {
        for (auto* n : { CTRL_OUT, INST_OUT, SYNC_OUT, "Other Out" })
            addOutput(n);
    }
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto p = VirtualMidiBackend::openOutput(device);
        if (p == nullptr)
            return nullptr;
        auto s = std::make_shared<PortStream>();
        s->name = device.name;
        {
            std::lock_guard<std::mutex> g(lock);
            streams.push_back(s);
        }
        return std::make_unique<RecordingPort>(std::move(p), s);
    }
    std::vector<std::shared_ptr<PortStream>> opened()
    {
        std::lock_guard<std::mutex> g(lock);
        return streams;
    }

private:
    std::mutex lock;
    std::vector<std::shared_ptr<PortStream>> streams;
};

// What is wrong with one open port's stream: notes still sounding at its
// end (a reset message on a channel ends that channel's notes), and the
// messages after its reset began that are no part of the reset.
struct StreamFaults
{
    std::vector<std::pair<int, int>> sounding;  // channel, note
    ByteList afterReset;
};

StreamFaults Judge(const ByteList& stream)
{
    StreamFaults f;
    std::map<std::pair<int, int>, bool> on;
    bool resetBegun = false;
    for (const auto& m : stream)
    {
        if (IsResetMessage(m))
        {
            resetBegun = true;
            for (auto& [key, sounding] : on)
                if (key.first == (m[0] & 0x0F))
                    sounding = false;
            continue;
        }
        if (resetBegun)
            f.afterReset.push_back(m);
        const int kind = m[0] & 0xF0;
        if (m.size() == 3 && (kind == 0x90 || kind == 0x80))
            on[{ m[0] & 0x0F, m[1] }] = kind == 0x90 && m[2] > 0;
    }
    for (auto& [key, sounding] : on)
        if (sounding)
            f.sounding.push_back(key);
    return f;
}
} // namespace

// Four tracks of 1/32 steps at Time Base 960 on the real tick clock; the
// instrument role moves between two ports again and again, and at the end
// to "( Disconnect )". Every port it left got its reset last, and no note
// sounds on any of them.
TEST(PortSwitchThreaded, NotesBegunOnAPortEndThereOrByItsReset)
{
    PlayRig rig(960);
    regEvents = 0;
    {
        LOGIC_LOCK;
        bpm = 300;
    }
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        td[t].noteVal = 5;
        for (int s = 0; s < 32; ++s)
            SetNotes(t, s, { 40 + s + t }, 100);
    }
    auto& dev = *rig.midiDev;
    auto backend = std::make_shared<RecordingBackend>();
    ASSERT_TRUE(dev.selectDevice(dev.midiOutInst, false, ""));
    setMidiPortBackend(backend);
    dev.poll();
    ASSERT_TRUE(dev.selectDevice(dev.midiOutInst, false, INST_OUT));
    rig.start();

    TickClock clock;
    clock.log = [](const juce::String&) {};
    clock.start(clock.now() - 1.0);
    ASSERT_TRUE(clock.startTicking());

    const int switches = 120;
    for (int i = 0; i < switches; ++i)
    {
        // The tick has played on the port a little before it changes.
        const long before = clock.tickCount();
        ASSERT_TRUE(WaitFor([&] { return clock.tickCount() > before + 4; }, 20000)) << "the tick plays";
        ASSERT_TRUE(dev.selectDevice(dev.midiOutInst, false, i % 2 == 0 ? "Other Out" : INST_OUT));
        rig.drainSynth();
    }
    ASSERT_TRUE(dev.selectDevice(dev.midiOutInst, false, ""));
    const long before = clock.tickCount();
    ASSERT_TRUE(WaitFor([&] { return clock.tickCount() > before + 4; }, 20000));
    clock.stopTicking();
    rig.stop();

    const auto streams = backend->opened();
    ASSERT_EQ(streams.size(), (size_t) switches + 1);
    int faulty = 0, notesLeft = 0, lateMessages = 0;
    for (size_t i = 0; i < streams.size(); ++i)
    {
        ByteList bytes;
        {
            std::lock_guard<std::mutex> g(streams[i]->lock);
            bytes = streams[i]->bytes;
        }
        const auto f = Judge(bytes);
        notesLeft += (int) f.sounding.size();
        lateMessages += (int) f.afterReset.size();
        if ((!f.sounding.empty() || !f.afterReset.empty()) && faulty++ < 3)
        {
            ADD_FAILURE() << "port " << i << " (" << streams[i]->name << "): " << f.sounding.size()
                          << " notes left on, after its reset: " << Hex(f.afterReset)
                          << "\nits end: " << Hex(ByteList(bytes.end() - std::min<long>(40, (long) bytes.size()), bytes.end()));
        }
    }
    EXPECT_EQ(notesLeft, 0);
    EXPECT_EQ(lateMessages, 0);
    std::printf("%zu ports, %d with faults, %d notes left on, %d messages after a reset, %ld ticks\n", streams.size(),
                faulty, notesLeft, lateMessages, clock.tickCount());
}
