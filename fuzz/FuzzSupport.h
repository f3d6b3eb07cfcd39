// What the fuzz drivers share: the command line (seed and count), a seeded
// generator with byte mutations, a started logic with virtual ports, and the
// invariants the code promises.
#pragma once

#include "logic/Logic.h"
#include "platform/MidiDev.h"
#include "platform/MidiPorts.h"
#include "platform/PlatformCommon.h"
#include "platform/PluginHost.h"
#include "platform/Synth.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using ByteVec = std::vector<uint8_t>;

struct FuzzArgs
{
    uint64_t seed = 1;
    long count = 10000;
};
// --seed N --count N
FuzzArgs ParseFuzzArgs(int argc, char** argv);

class FuzzRandom
{
public:
    explicit FuzzRandom(uint64_t seed) : gen(seed) {}
    uint32_t below(uint32_t n) { return n == 0 ? 0 : (uint32_t) (gen() % n); }
    bool chance(uint32_t oneIn) { return below(oneIn) == 0; }
    uint8_t byte() { return (uint8_t) gen(); }
    ByteVec bytes(size_t n);
    // Flip, replace, insert, delete, duplicate and truncate a few times.
    void mutate(ByteVec& b, int rounds);

private:
    std::mt19937_64 gen;
};

// The notes sounding on each target: a note-on with a velocity starts a note
// on its target and channel; its note-off, an all-notes-off or all-sound-off
// on the channel, or a silencing request of the whole target ends it.
class NoteLedger
{
public:
    enum Target { INST = 0, SYNTH = 1, SLOT1 = 2 };
    void take(int target, const juce::MidiMessage& m);
    void silence(int target);
    int sounding() const { return (int) on.size(); }
    // Note-ons taken so far.
    long started() const { return starts; }
    // "target ch note" of each sounding note.
    std::string describe() const;
    void clear() { on.clear(); }

private:
    std::set<std::tuple<int, int, int>> on;
    long starts = 0;
};

// The logic started on the default sequence, pad events let in, every port
// open on the virtual back end, pauses skipped.
class FuzzRig
{
public:
    FuzzRig();
    ~FuzzRig();
    std::shared_ptr<VirtualMidiBackend> midi;
    std::unique_ptr<MidiDev> dev;
    SynthAudioSource synth;
    PluginHost slots[4];
    // What sounds now, from everything sent or queued up to the last track().
    NoteLedger notes;
    // Bring the ledger up to date with what was sent and queued since the
    // last call (call it after every event to keep the order of a silencing
    // request and the notes around it).
    void track();
    // Fail unless every message that reached an output port, the test
    // synthesiser or a plug-in slot is one whole MIDI message; then forget them.
    void checkPorts(const char* what);
    // The same, except for messages handed over to go out exactly as given
    // (a script's raw bytes): `asGiven` lists them with their output port, in
    // the order they were handed over; each must arrive whole and unchanged,
    // in that order, and only those may be other than well formed. When the
    // sender may have stopped part way, only the first of them need arrive.
    void checkPorts(const char* what, const std::vector<std::pair<std::string, ByteVec>>& asGiven,
                    bool mayStopShort = false);

private:
    size_t instSeen = 0;        // messages of "Inst Out" already in the ledger
    juce::MidiBuffer queued;    // drained from the audio queues, not yet checked
};

// Fail unless every field of the sequence and the editing state is in range.
void CheckLogicInRange(const char* what);

// Point HOME (and XDG_CONFIG_HOME) at a new temporary folder of this process,
// so that no file of the user is read or written; returns the folder.
juce::File UseTemporaryHome(const char* driver);

// With no DISPLAY, JUCE would connect to ":0.0", which may be a private
// display another process started (and will stop, ending this one): point it
// at a display nobody runs instead. Call before JUCE starts.
void KeepOffSharedDisplay();

// Report a broken promise with the input that broke it, and stop.
[[noreturn]] void FuzzFail(const char* what, const std::string& detail);
// What the failure report shows besides the input (the script of a run).
void FuzzContext(const std::string& text);
// Which input is running (for the failure report, and a progress line every
// 10000 inputs).
void FuzzInput(uint64_t seed, long index);
// The closing line: inputs run and the time taken.
void FuzzReport(const char* driver, const FuzzArgs& args, long ran, double seconds);
