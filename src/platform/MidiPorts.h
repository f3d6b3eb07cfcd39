// The port layer under the MIDI device manager. Two back ends: JUCE's real
// MIDI ports, and in-memory virtual ports that tests (and a headless run)
// open by name, send to and read back from.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <memory>
#include <vector>

struct MidiPortInfo
{
    juce::String name;
    juce::String identifier;
    bool operator==(const MidiPortInfo& o) const { return name == o.name && identifier == o.identifier; }
    bool operator!=(const MidiPortInfo& o) const { return !(*this == o); }
};

// An open output port. send() may be called from any thread.
class MidiOutPort
{
public:
    virtual ~MidiOutPort() = default;
    virtual void send(const juce::MidiMessage& message) = 0;
    virtual MidiPortInfo info() const = 0;
};

// Receives the messages of an open input port, on the port's own thread,
// with the identity of the port that delivered them.
class MidiInSink
{
public:
    virtual ~MidiInSink() = default;
    virtual void portMessage(const MidiPortInfo& source, const juce::MidiMessage& message) = 0;
};

// An open input port. Messages flow to the sink between start() and stop();
// destroying the port stops it first.
class MidiInPort
{
public:
    virtual ~MidiInPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual MidiPortInfo info() const = 0;
};

class MidiPortBackend
{
public:
    virtual ~MidiPortBackend() = default;
    virtual std::vector<MidiPortInfo> inputs() = 0;
    virtual std::vector<MidiPortInfo> outputs() = 0;
    // Null when the port cannot be opened.
    virtual std::unique_ptr<MidiInPort> openInput(const MidiPortInfo& device, MidiInSink* sink) = 0;
    virtual std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) = 0;
};

// The back end in use (the JUCE back end unless another was installed).
MidiPortBackend& midiPortBackend();
void setMidiPortBackend(std::shared_ptr<MidiPortBackend> backend);

// Open an output of the back end in use for sending from any thread: the
// sends to one port never overlap (JUCE's ALSA output encodes every message
// with one unlocked parser per port). Null when the port cannot be opened.
std::unique_ptr<MidiOutPort> openOutputPort(const MidiPortInfo& device);
// A port that left its role: send the last messages on it (its reset, none
// for a plain close), after any send already under way there, and refuse
// every send after them, so that a send that found the port before it left
// its role never reaches it after its reset. (Any other port just gets the
// messages.)
void SendLastAndShut(MidiOutPort& port, const std::vector<juce::MidiMessage>& last);
// Does the lock that serialises the sends of such a port inherit priority?
// (False for any other port.)
bool SendLockInheritsPriority(const MidiOutPort& port);

// JUCE's MidiInput / MidiOutput.
std::shared_ptr<MidiPortBackend> makeJuceMidiBackend();

// In-memory ports. Thread-safe: a test may inject input from any thread.
class VirtualMidiBackend : public MidiPortBackend
{
public:
    VirtualMidiBackend();
    ~VirtualMidiBackend() override;

    // Devices (the identifier is the name unless given).
    void addInput(const juce::String& name, const juce::String& identifier = {});
    void addOutput(const juce::String& name, const juce::String& identifier = {});
    // Insert a device at a position of the list.
    void insertInput(int position, const juce::String& name, const juce::String& identifier = {});
    void insertOutput(int position, const juce::String& name, const juce::String& identifier = {});
    void removeInput(const juce::String& name);
    void removeOutput(const juce::String& name);
    // Make the next opens of a device fail (or succeed again).
    void setOpenFails(const juce::String& name, bool fails);

    // Deliver a message from an input device to its open port (any thread).
    // Returns false when the port is not open and started.
    bool inject(const juce::String& inputName, const juce::MidiMessage& message);
    // Every message sent to an output device so far, in order.
    std::vector<juce::MidiMessage> sent(const juce::String& outputName) const;
    // The same as raw bytes, one vector a message.
    std::vector<std::vector<uint8_t>> sentBytes(const juce::String& outputName) const;
    void clearSent(const juce::String& outputName = {});
    bool isOutputOpen(const juce::String& outputName) const;
    bool isInputOpen(const juce::String& inputName) const;
    // Every successful open so far, in order: "in:" or "out:" + device name.
    std::vector<juce::String> openLog() const;

    std::vector<MidiPortInfo> inputs() override;
    std::vector<MidiPortInfo> outputs() override;
    std::unique_ptr<MidiInPort> openInput(const MidiPortInfo& device, MidiInSink* sink) override;
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override;

    struct State;
private:
    std::shared_ptr<State> state;
};
