/*
 * Implements the helpers that TestSupport.h declares. LogicRig installs a virtual MIDI backend
 * with five named ports and replaces the seams with lambdas that record into its own fields. It
 * then opens the ports through a MidiDev and throws away whatever the opening produced. Its
 * destructor undoes this in reverse order, resetting the seams and the backend last. Readers of
 * the controller output and of the pauses call DrainPacedCtrl first. The free helpers write and
 * read Zelto.xml, format bytes, track sounding notes, run ticks on a thread and pump the message
 * loop.
 */
#include "TestSupport.h"
#include "app/MainComponent.h"
#include "platform/Paths.h"
#include <chrono>
#include <unistd.h>
#include <sstream>
#include <iomanip>

LogicRig::LogicRig(bool openPorts)
{
    midi = std::make_shared<VirtualMidiBackend>();
    midi->addOutput(CTRL_OUT);
    midi->addOutput(INST_OUT);
    midi->addOutput(SYNC_OUT);
    midi->addInput(CTRL_IN);
    midi->addInput(KB_IN);
    setMidiPortBackend(midi);

    auto& s = seams();
    // sleeps is guarded by sleepsLock, the same mutex that pauses() and clearPauses() hold when
    // they read or clear it.
    s.sleepMs = [this](int ms) {
        std::lock_guard<std::mutex> g(sleepsLock);
        sleeps.push_back(ms);
    };
    // The clocks return the rig's own fields, so a test moves time forward by assigning nowMs or
    // nowHiResMs between calls.
    s.millis = [this] { return nowMs; };
    s.hiResMillis = [this] { return nowHiResMs; };
    s.statusMon = [this](const juce::String& t) { status1.push_back(t); };
    s.statusMon2 = [this](const juce::String& t) { status2.push_back(t); };
    s.requestQuit = [this] { ++quitRequests; };
    s.requestRepaint = [this] { ++repaints; };
    s.raiseEvent = [this](u32 e, int d) { events.push_back({ e, d }); };
    s.raiseMidiEvent = [this](u32 e, int d, std::vector<u8> b) { events.push_back({ e, d, std::move(b) }); };

    midiDev = std::make_unique<MidiDev>(nullptr);
    midiDev->showAlert = [this](const juce::String& title, const juce::String& message) { alerts.emplace_back(title, message); };
    // The device targets point into this rig. The destructor resets them before freeing midiDev,
    // so no target outlives what it points at.
    deviceTargets.midiDev = midiDev.get();
    deviceTargets.synth = &synth;
    for (int i = 0; i < 4; ++i)
        deviceTargets.slots[i] = &slots[i];

    if (openPorts)
    {
        // The first poll lets MidiDev see the virtual ports before each one is selected in its
        // role by name.
        midiDev->poll();
        midiDev->selectDevice(midiDev->midiOutCtrl, false, CTRL_OUT);
        midiDev->selectDevice(midiDev->midiOutInst, false, INST_OUT);
        midiDev->selectDevice(midiDev->midiOutSync, false, SYNC_OUT);
        midiDev->selectDevice(midiDev->midiInCtrl, true, CTRL_IN);
        midiDev->selectDevice(midiDev->midiInExtKb, true, KB_IN);
        // The ports are cleared and the synth queue drained here so that a test's first reads hold
        // only what the test itself caused.
        clearPorts();
        drainSynth();
    }
}

LogicRig::~LogicRig()
{
    // DropPacedCtrl(true) runs first, while the MidiDev and the seams it may use still exist.
    DropPacedCtrl(true);
    deviceTargets = DeviceTargets();
    midiDev.reset();
    ResetSeams();
    setMidiPortBackend(nullptr);
}

void LogicRig::press(u8 pad) { OpeRoot(pad, 255, PAD_ON); }
void LogicRig::release(u8 pad) { OpeRoot(pad, 255, PAD_OFF); }
// A tap is a press followed at once by a release, with no tick between them.
void LogicRig::tap(u8 pad) { press(pad); release(pad); }
void LogicRig::longPress(u8 pad) { OpeRoot(pad, 255, PAD_LONG); }
// Pad calls pass 255 as the note, and kbNote passes 255 as the pad.
void LogicRig::kbNote(u8 note, bool on) { OpeRoot(255, note, on ? PAD_ON : PAD_OFF); }

void LogicRig::ticks(int n)
{
    for (int i = 0; i < n; ++i)
        TickProc();
}

ByteList LogicRig::ctrl() const
{
    DrainPacedCtrl();
    return midi->sentBytes(CTRL_OUT);
}
ByteList LogicRig::inst() const { return midi->sentBytes(INST_OUT); }
ByteList LogicRig::sync() const { return midi->sentBytes(SYNC_OUT); }

void LogicRig::clearPorts()
{
    DrainPacedCtrl();
    midi->clearSent();
}

std::vector<int> LogicRig::pauses()
{
    DrainPacedCtrl();
    std::lock_guard<std::mutex> g(sleepsLock);
    return sleeps;
}

void LogicRig::clearPauses()
{
    DrainPacedCtrl();
    std::lock_guard<std::mutex> g(sleepsLock);
    sleeps.clear();
}

// Each message's raw bytes become one vector, in the order the buffer holds them.
static ByteList toList(const juce::MidiBuffer& buffer)
{
    ByteList out;
    for (const auto meta : buffer)
    {
        auto m = meta.getMessage();
        out.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    }
    return out;
}

ByteList LogicRig::drainSynth()
{
    juce::MidiBuffer b;
    synth.midiCollector.drainTo(b);
    return toList(b);
}

ByteList LogicRig::drainSlot(int slot)
{
    juce::MidiBuffer b;
    slots[slot].midiCollector.drainTo(b);
    return toList(b);
}

void WriteSettings(const std::vector<std::pair<juce::String, juce::String>>& values)
{
    auto folder = DefaultSettingsFolder();
    folder.createDirectory();
    juce::XmlElement root("PROPERTIES");
    for (auto& [key, value] : values)
    {
        auto* v = root.createNewChildElement("VALUE");
        v->setAttribute("name", key);
        v->setAttribute("val", value);
    }
    // ASSERT_TRUE inside a void helper returns from WriteSettings only. The calling test goes on,
    // but it is marked failed.
    ASSERT_TRUE(root.writeTo(folder.getChildFile("Zelto.xml")));
}

AsOrdinaryUser::AsOrdinaryUser()
{
    // This only acts under root. It hands HOME and everything below it to NOBODY, using lchown so
    // links are not followed. It stops at the first failure, which leaves active false.
    if (::geteuid() != 0)
        return;
    const juce::File home(juce::SystemStats::getEnvironmentVariable("HOME", ""));
    if (::lchown(home.getFullPathName().toRawUTF8(), NOBODY, NOBODY) != 0)
        return;
    for (const auto& entry : juce::RangedDirectoryIterator(home, true, "*", juce::File::findFilesAndDirectories))
        if (::lchown(entry.getFile().getFullPathName().toRawUTF8(), NOBODY, NOBODY) != 0)
            return;
    // The group is changed before the user, because once the effective user is nobody, setegid
    // would be refused.
    active = ::setegid(NOBODY) == 0 && ::seteuid(NOBODY) == 0;
}

AsOrdinaryUser::~AsOrdinaryUser()
{
    if (active)
    {
        // Root is restored as the user first, since the later setegid(0) needs root privilege
        // back.
        [[maybe_unused]] const int u = ::seteuid(0);
        [[maybe_unused]] const int g = ::setegid(0);
    }
}

juce::String SavedValue(const juce::String& key)
{
    auto xml = juce::parseXML(DefaultSettingsFolder().getChildFile("Zelto.xml"));
    if (xml == nullptr)
        return "<no file>";
    // The first VALUE whose name matches wins.
    for (auto* v : xml->getChildIterator())
        if (v->getStringAttribute("name") == key)
            return v->getStringAttribute("val");
    return "<missing>";
}

Bytes B(std::initializer_list<int> bytes)
{
    Bytes b;
    // Each int is cut to its low byte, so 0x190 is stored as 0x90.
    for (int v : bytes)
        b.push_back((uint8_t) v);
    return b;
}

std::string Hex(const Bytes& bytes)
{
    std::ostringstream os;
    // For example, {0x90, 60, 100} gives "90 3C 64", and the ByteList overload wraps each message
    // as "[90 3C 64]".
    for (size_t i = 0; i < bytes.size(); ++i)
        os << (i ? " " : "") << std::hex << std::uppercase << std::setw(2) << std::setfill('0') << (int) bytes[i];
    return os.str();
}

std::string Hex(const ByteList& list)
{
    std::string s;
    for (auto& b : list)
        s += "[" + Hex(b) + "]";
    return s;
}

std::map<std::pair<int, int>, bool> Sounding(const ByteList& stream)
{
    std::map<std::pair<int, int>, bool> on;
    // Only three-byte 0x9n messages count, so a later message overwrites the state. For example,
    // 90 3C 64 followed by 90 3C 00 leaves {0,60} false. A 0x8n note-off leaves the state
    // unchanged.
    for (auto& m : stream)
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90)
            on[{ m[0] & 0x0F, m[1] }] = m[2] != 0;
    // Entries whose last message had zero velocity are erased, so every key left maps to true.
    for (auto it = on.begin(); it != on.end();)
        it = it->second ? std::next(it) : on.erase(it);
    return on;
}

ShellOnVirtualPorts::ShellOnVirtualPorts() : midi(std::make_shared<VirtualMidiBackend>())
{
    for (auto* n : { CTRL_OUT, INST_OUT, SYNC_OUT })
        midi->addOutput(n);
    // The backend and the settings must be in place before MainComponent is constructed, which is
    // when it can read them.
    setMidiPortBackend(midi);
    WriteSettings({ { "Controller Type", "0" }, { "Controller MIDI Out", CTRL_OUT }, { "Instrument MIDI Out", INST_OUT } });
    mc = std::make_unique<MainComponent>(false);
    mc->midiDev->poll();
}

ShellOnVirtualPorts::~ShellOnVirtualPorts()
{
    // The component is destroyed before the backend it may still use is cleared.
    mc.reset();
    setMidiPortBackend(nullptr);
}

TickThread::TickThread(int pauseUs)
    : thread([this, pauseUs] {
          using Clock = std::chrono::steady_clock;
          // done is checked before each tick, so stop() returns after at most the tick that is
          // running.
          while (!done.load())
          {
              const auto t0 = Clock::now();
              TickProc();
              const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
              // The load-then-store is not one atomic step. Only this loop writes longest, so no
              // larger value is lost.
              if (us > longest.load())
                  longest.store(us);
              ticks.fetch_add(1);
              if (pauseUs > 0)
                  std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
              else
                  std::this_thread::yield();
          }
      })
{
}

TickThread::~TickThread()
{
    stop();
}

void TickThread::stop()
{
    // A second stop(), or the destructor after stop(), skips the join because the thread is no
    // longer joinable.
    done = true;
    if (thread.joinable())
        thread.join();
}

bool PumpPosted()
{
    // The flag is shared by value, so the posted lambda stays valid even if it runs after the
    // ten-second loop (1000 passes of 10 ms) has given up.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([delivered] { delivered->store(true); });
    for (int waited = 0; waited < 10000 && !delivered->load(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return delivered->load();
}
