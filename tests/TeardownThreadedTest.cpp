// The main component's exit against the threads that run beside the message
// thread: the tick, the controller's paced sender and the audio output. What
// the exit sends is the last each port gets, and no thread waits on the
// message thread through a plug-in's state.
#include "TestSupport.h"
#include "StandInInstrument.h"
#include "TestProcesses.h"
#include "app/MainComponent.h"
#include "platform/AudioOut.h"
#include "script/JavaScript.h"
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace
{
// An output port that tells its back end of every message before it passes
// it on.
class WatchedPort : public MidiOutPort
{
public:
    WatchedPort(std::unique_ptr<MidiOutPort> p, std::function<void(const MidiPortInfo&, const juce::MidiMessage&)> s)
        : port(std::move(p)), seen(std::move(s))
    {
    }
    void send(const juce::MidiMessage& message) override
    {
        seen(port->info(), message);
        port->send(message);
    }
    MidiPortInfo info() const override { return port->info(); }

private:
    std::unique_ptr<MidiOutPort> port;
    std::function<void(const MidiPortInfo&, const juce::MidiMessage&)> seen;
};

class WatchedBackend : public VirtualMidiBackend
{
public:
    WatchedBackend()
    {
        for (auto* n : { CTRL_OUT, INST_OUT, SYNC_OUT })
            addOutput(n);
    }
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto p = VirtualMidiBackend::openOutput(device);
        if (p == nullptr)
            return nullptr;
        return std::make_unique<WatchedPort>(std::move(p), [this](const MidiPortInfo& info, const juce::MidiMessage& m) {
            if (onSend)
                onSend(info, m);
        });
    }
    // Set before the ports open; called on the sending thread.
    std::function<void(const MidiPortInfo&, const juce::MidiMessage&)> onSend;
};

// The main component on watched ports, the settings written first.
struct TeardownShell
{
    explicit TeardownShell(std::vector<std::pair<juce::String, juce::String>> settings, bool startClocks = false)
    {
        setMidiPortBackend(midi);
        settings.push_back({ "Controller MIDI Out", CTRL_OUT });
        settings.push_back({ "Instrument MIDI Out", INST_OUT });
        settings.push_back({ "Sync MIDI Out", SYNC_OUT });
        WriteSettings(settings);
        mc = std::make_unique<MainComponent>(startClocks);
    }
    ~TeardownShell()
    {
        mc.reset();
        setMidiPortBackend(nullptr);
    }
    std::shared_ptr<WatchedBackend> midi = std::make_shared<WatchedBackend>();
    std::unique_ptr<MainComponent> mc;
};

ByteList AsBytes(const std::vector<juce::MidiMessage>& messages)
{
    ByteList out;
    for (const auto& m : messages)
        out.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    return out;
}

// Where the instrument side's reset (CC 120 on channel 1) begins; the size
// when there is none.
size_t InstResetAt(const ByteList& inst)
{
    for (size_t i = 0; i < inst.size(); ++i)
        if (inst[i] == B({ 0xB0, 120, 0 }))
            return i;
    return inst.size();
}
} // namespace

// A script that holds keyboard pads when the program ends: it lets go of them
// before the controller's LEDs go off and the instrument is silenced, so the
// LED reset is the last the controller gets and the note's end comes before
// All Sound Off. Nothing reaches the controller once its reset is out, on
// whichever thread.
TEST(TeardownThreaded, PadsTheScriptHoldsGoOutBeforeTheControllersReset)
{
    struct Case
    {
        const char* name;
        const char* type;
    };
    const Case cases[] = { { "Launchpad", "0" }, { "Launchpad Pro, X, MiniMK3", "2" }, { "APC mini", "3" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TeardownShell shell({ { "Controller Type", c.type }, { "Routing Tr1", "2" } });
        auto& mc = *shell.mc;
        mc.midiDev->poll();
        // Keys 0 and 1 of the keyboard pads, held by the script's start-up run.
        mc.javaScript->codeDocument.replaceAllContent(
            "if (zelto.eventType == E_STARTUP) { zelto.playKeyboard(0, 0, 1); zelto.playKeyboard(1, 0, 1); }\n");
        ASSERT_TRUE(mc.javaScript->DeliverNext());
        ASSERT_EQ(isPadOn[56], 1u);
        ASSERT_EQ(Sounding(shell.midi->sentBytes(INST_OUT)).size(), 2u) << Hex(shell.midi->sentBytes(INST_OUT));
        DrainPacedCtrl();
        const auto reset = AsBytes(ComposeCtrlReset(midiCtrlType).first);
        shell.midi->clearSent();

        shell.mc.reset();

        EXPECT_EQ(PacedCtrlWaiting(), 0u);
        const auto ctrl = shell.midi->sentBytes(CTRL_OUT);
        ASSERT_GE(ctrl.size(), reset.size());
        EXPECT_TRUE(std::equal(reset.begin(), reset.end(), ctrl.end() - (long) reset.size()))
            << "the LED reset is the controller's last; its end: " << Hex(ByteList(ctrl.end() - 4, ctrl.end()));
        // The script's pads went out before it.
        EXPECT_GT(ctrl.size(), reset.size());
        const auto inst = shell.midi->sentBytes(INST_OUT);
        const size_t at = InstResetAt(inst);
        ASSERT_LT(at, inst.size());
        EXPECT_TRUE(Sounding(ByteList(inst.begin(), inst.begin() + (long) at)).empty())
            << "the notes ended before All Sound Off: " << Hex(inst);
        EXPECT_EQ(inst.size() - at, 32u) << Hex(inst);
    }
}

// With sync on, while playing, the exit ends the tick before it sends Stop:
// Stop is the sync port's last message, with no clock, Song Position or
// Continue after it.
TEST(TeardownThreaded, StopIsTheSyncPortsLastMessage)
{
    TeardownShell shell({ { "Controller Type", "0" }, { "Sync On", "1" }, { "Time Base", "24" }, { "BPM", "300" } }, true);
    std::atomic<int> stopsWhileTicking { 0 };
    auto* mc = shell.mc.get();
    // The message thread alone starts and stops the tick.
    const auto messageThread = std::this_thread::get_id();
    shell.midi->onSend = [&](const MidiPortInfo& port, const juce::MidiMessage& m) {
        if (port.name == SYNC_OUT && m.getRawData()[0] == 0xFC && std::this_thread::get_id() == messageThread
            && mc->tickClock.isTicking())
            ++stopsWhileTicking;
    };
    mc->midiDev->poll();
    {
        LOGIC_LOCK;
        OpePlayPad();
    }
    const auto clocks = [&] {
        int n = 0;
        for (const auto& b : shell.midi->sentBytes(SYNC_OUT))
            n += b == B({ 0xF8 }) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return clocks() >= 4; }, 20000)) << "the tick plays";

    shell.mc.reset();

    const auto sync = shell.midi->sentBytes(SYNC_OUT);
    ASSERT_FALSE(sync.empty());
    EXPECT_EQ(sync.back(), B({ 0xFC })) << Hex(sync);
    EXPECT_EQ(std::count(sync.begin(), sync.end(), B({ 0xFC })), 1);
    EXPECT_EQ(stopsWhileTicking.load(), 0) << "a tick could still follow Stop";
}

namespace
{
// An instrument whose state takes a while: it gives its state once the tick
// clock has run a tick meanwhile (or the deadline passed), and notes whether
// the logic lock was held.
class SlowStateInstrument : public StandInInstrument
{
public:
    struct Log
    {
        std::atomic<int> calls { 0 };
        std::atomic<int> underLogicLock { 0 };
        std::atomic<int> tickWaited { 0 };
        std::function<long()> ticks;
    };
    explicit SlowStateInstrument(Log& l) : log(l) {}
    void getStateInformation(juce::MemoryBlock& state) override
    {
        ++log.calls;
        if (LogicLockHeld())
            ++log.underLogicLock;
        if (log.ticks)
        {
            const long before = log.ticks();
            if (!WaitFor([&] { return log.ticks() > before; }, 10000))
                ++log.tickWaited;
        }
        state.append("state", 5);
    }

private:
    Log& log;
};
} // namespace

// The settings are saved when a quit is asked, while the tick runs, and at
// the exit: neither holds the logic lock while a plug-in gives its state, so
// the tick runs on meanwhile.
TEST(TeardownThreaded, APluginsStateIsTakenWithoutTheLogicLock)
{
    SlowStateInstrument::Log log;
    TeardownShell shell({ { "Controller Type", "0" } }, true);
    auto* mc = shell.mc.get();
    mc->audioOut->pluginHost[0].swapInstance(std::make_unique<SlowStateInstrument>(log));
    log.ticks = [mc] { return mc->tickClock.tickCount(); };
    ASSERT_TRUE(WaitFor([&] { return mc->tickClock.tickCount() > 0; }, 20000)) << "the tick runs";

    // The quit's save, the program still running.
    EXPECT_TRUE(mc->WriteExitFiles().empty());
    EXPECT_GE(log.calls.load(), 1);
    EXPECT_EQ(log.tickWaited.load(), 0) << "a tick ran while the plug-in gave its state";

    // The exit's save, the tick stopped.
    log.ticks = nullptr;
    const int before = log.calls.load();
    shell.mc.reset();
    EXPECT_GT(log.calls.load(), before);
    EXPECT_EQ(log.underLogicLock.load(), 0);
    EXPECT_EQ(SavedValue("Plug-in 1 State"), juce::MemoryBlock("state", 5).toBase64Encoding());
}

namespace
{
// The threads of this process (task id and name).
std::map<int, std::string> Threads()
{
    std::map<int, std::string> out;
    const juce::File tasks("/proc/self/task");
    for (const auto& dir : tasks.findChildFiles(juce::File::findDirectories, false))
        out[dir.getFileName().getIntValue()] = dir.getChildFile("comm").loadFileAsString().trim().toStdString();
    return out;
}
} // namespace

// Once the main component is gone, no thread it started is left: not the
// tick, not the controller's paced sender, not the audio output. What is
// left is the framework's own timer thread, which ends with the framework.
TEST(TeardownThreaded, NoThreadOfTheProgramOutlivesTheExit)
{
    // The thread sanitizer starts a thread of its own with the process's
    // first other thread: it is there before the count.
    std::thread([] {}).join();
    const auto before = Threads();
    {
        TeardownShell shell({ { "Controller Type", "4" }, { "Routing Tr1", "2" } }, true);
        auto* mc = shell.mc.get();
        mc->midiDev->poll();
        ASSERT_TRUE(WaitFor([&] { return mc->tickClock.tickCount() > 0; }, 20000)) << "the tick runs";
        // The controller's paced sender has had work.
        QueuePacedCtrl({ juce::MidiMessage(0x90, 1, 2) }, 1);
        DrainPacedCtrl();
        shell.mc.reset();
    }
    std::vector<std::string> left;
    for (const auto& [id, name] : Threads())
        if (before.count(id) == 0 && name != "JUCE Timer")
            left.push_back(std::to_string(id) + " " + name);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}
