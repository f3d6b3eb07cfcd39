// A small rig that drives the logic the way a musician does: pad events in,
// ticks one by one, and the MIDI bytes that reach the virtual ports and the
// audio queues read back.
#pragma once

#include "logic/Logic.h"
#include "platform/PlatformCommon.h"
#include "platform/MidiDev.h"
#include "platform/Synth.h"
#include "platform/PluginHost.h"
#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <sys/types.h>
#include <vector>

// Runs the message loop until everything posted to it before this call has
// been delivered (messages are handled in the order posted: a marker posted
// last has then run), for at most ten seconds; false if the marker never ran.
// Waits for posted work only; a timer or another process needs a condition.
bool PumpPosted();

using Bytes = std::vector<uint8_t>;
using ByteList = std::vector<Bytes>;

// Port names of the rig.
constexpr const char* CTRL_OUT = "Ctrl Out";
constexpr const char* INST_OUT = "Inst Out";
constexpr const char* SYNC_OUT = "Sync Out";
constexpr const char* CTRL_IN = "Ctrl In";
constexpr const char* KB_IN = "Kb In";

struct ScriptEventRecord
{
    u32 event;
    int datum;
    // A MIDI input event's own bytes.
    std::vector<u8> bytes = {};
};

class LogicRig
{
public:
    // openPorts: open the controller, instrument and sync outputs (and the
    // two inputs) in their roles.
    explicit LogicRig(bool openPorts = true);
    ~LogicRig();

    std::shared_ptr<VirtualMidiBackend> midi;
    std::unique_ptr<MidiDev> midiDev;
    SynthAudioSource synth;
    PluginHost slots[4];

    // Stepped clocks.
    u32 nowMs = 1000;
    double nowHiResMs = 0.0;
    // Pauses asked of the sleep seam (by the controller's paced sender):
    // pauses() once the sender has sent everything queued.
    std::vector<int> pauses();
    void clearPauses();
    std::vector<juce::String> status1, status2;
    std::vector<ScriptEventRecord> events;
    int quitRequests = 0;
    int repaints = 0;
    // Alerts shown by the MIDI device manager (title, message).
    std::vector<std::pair<juce::String, juce::String>> alerts;

    // Pad events through the dispatcher.
    void press(u8 pad);
    void release(u8 pad);
    void tap(u8 pad);
    void longPress(u8 pad);
    void kbNote(u8 note, bool on);
    // Run n ticks.
    void ticks(int n);

    // What reached the ports (raw bytes, one vector a message); the
    // controller's once its paced sender has sent everything queued.
    ByteList ctrl() const;
    ByteList inst() const;
    ByteList sync() const;
    void clearPorts();
    // Drain the test synthesiser's queue (or a slot's) and return its messages.
    ByteList drainSynth();
    ByteList drainSlot(int slot);

private:
    std::mutex sleepsLock;
    std::vector<int> sleeps;
};

// The tick procedure run again and again on a thread of its own, as the tick
// clock runs it, until stop() (or the end of the scope). pauseUs: the wait
// after each tick (0: none, only a yield).
class TickThread
{
public:
    explicit TickThread(int pauseUs = 0);
    ~TickThread();
    // Ends the loop and waits for the thread; no tick runs after.
    void stop();
    // Ticks run so far.
    int count() const { return ticks.load(); }
    // The longest tick so far, in microseconds.
    long long longestUs() const { return longest.load(); }
    // The thread that runs the ticks.
    std::thread::id id() const { return thread.get_id(); }

private:
    std::atomic<bool> done { false };
    std::atomic<int> ticks { 0 };
    std::atomic<long long> longest { 0 };
    std::thread thread;
};

// Write Zelto.xml in the settings folder with these values.
void WriteSettings(const std::vector<std::pair<juce::String, juce::String>>& values);
// The value the settings file in the settings folder holds for key
// ("<missing>" when it has none, "<no file>" without a readable file).
juce::String SavedValue(const juce::String& key);

// Runs the rest of a scope as an ordinary user when the tests run as root
// (who reads every file whatever its mode): the home folder is handed to
// that user first. active tells whether it could.
struct AsOrdinaryUser
{
    AsOrdinaryUser();
    ~AsOrdinaryUser();
    bool active = false;
    static constexpr uid_t NOBODY = 65534;
};

// Bytes of a message, for comparisons.
Bytes B(std::initializer_list<int> bytes);
// A note-on and its note-off (a note-on of velocity 0) on a channel 0-15.
inline Bytes NoteOn(int ch, int note, int vel) { return B({ 0x90 | ch, note, vel }); }
inline Bytes NoteOff(int ch, int note) { return B({ 0x90 | ch, note, 0 }); }
// Run the message loop for a while.
inline void Pump(int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
// Human-readable form for failure messages.
std::string Hex(const ByteList& list);
std::string Hex(const Bytes& bytes);

// Notes still sounding after a message stream: per channel and note, the
// ones whose last message was a note-on. A note-off ends the note however
// many note-ons it had, as the instruments (and the test synthesiser) do.
std::map<std::pair<int, int>, bool> Sounding(const ByteList& stream);

class MainComponent;
// The main component on virtual ports: controller, instrument and sync
// outputs, a plain controller on CTRL_OUT and the instrument port INST_OUT,
// opened by a first poll. Made after the test display is chosen.
struct ShellOnVirtualPorts
{
    ShellOnVirtualPorts();
    ~ShellOnVirtualPorts();
    std::shared_ptr<VirtualMidiBackend> midi;
    std::unique_ptr<MainComponent> mc;
};
