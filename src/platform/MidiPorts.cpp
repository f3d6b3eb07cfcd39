/*
 * Provides the MIDI device manager's port layer: one back end, created on first use as the JUCE
 * back end unless another was installed, lists and opens ports. Outputs opened through
 * openOutputPort are wrapped so that their sends never overlap and can be shut after a last reset.
 * The JUCE back end adapts MidiInput and MidiOutput and forwards each input callback to the sink,
 * together with the port's info. The virtual back end keeps its devices, open ports, sent messages
 * and open log in one State that the back end shares with every port it opened, and every access
 * takes State's lock. Its ports register in State when constructed and remove themselves when
 * destroyed, which is how inject and the isOpen queries find them.
 */
#include "platform/MidiPorts.h"
#include "shared/PriorityMutex.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

// ---------------------------------------------------------------------------
// Back end selection

static std::mutex backendLock;
// A function-local static, so the slot exists before any caller uses it. It is only read or
// written under backendLock.
static std::shared_ptr<MidiPortBackend>& backendSlot()
{
    static std::shared_ptr<MidiPortBackend> backend;
    return backend;
}

MidiPortBackend& midiPortBackend()
{
    std::lock_guard<std::mutex> g(backendLock);
    auto& b = backendSlot();
    // Lazy creation under the lock, so two threads asking first still share one JUCE back end.
    if (b == nullptr)
        b = makeJuceMidiBackend();
    return *b;
}

void setMidiPortBackend(std::shared_ptr<MidiPortBackend> backend)
{
    std::lock_guard<std::mutex> g(backendLock);
    // Replaces the back end for later callers. Ports already opened keep whatever their own
    // objects hold.
    backendSlot() = std::move(backend);
}

namespace
{
// One open output whose sends are serialised. The realtime tick sends here
// under the logic lock while the message thread may be in a send (a panic, a
// script's message): the lock inherits priority.
class SerialisedOutPort : public MidiOutPort
{
public:
    explicit SerialisedOutPort(std::unique_ptr<MidiOutPort> p) : port(std::move(p)) {}
    // Waits for any send or sendLastAndShut in progress on this port. Once the port is shut, the
    // message is dropped.
    void send(const juce::MidiMessage& message) override
    {
        std::lock_guard<PriorityMutex> g(sendLock);
        if (!shut.load())
            port->send(message);
    }
    void sendLastAndShut(const std::vector<juce::MidiMessage>& last)
    {
        if (last.empty())
        {
            // Nothing to send: a send under way may finish (it may be held
            // in a slow device), no later one begins.
            shut.store(true);
            return;
        }
        // The last messages go out under the send lock, after any send already running. Setting
        // shut before the lock is released means no send that was waiting can follow the reset.
        std::lock_guard<PriorityMutex> g(sendLock);
        // A second sendLastAndShut sends nothing more.
        if (shut.load())
            return;
        for (const auto& m : last)
            port->send(m);
        shut.store(true);
    }
    MidiPortInfo info() const override { return port->info(); }
    bool inheritsPriority() const { return sendLock.inheritsPriority(); }

private:
    PriorityMutex sendLock;
    std::atomic<bool> shut { false };
    std::unique_ptr<MidiOutPort> port;
};
} // namespace

std::unique_ptr<MidiOutPort> openOutputPort(const MidiPortInfo& device)
{
    auto port = midiPortBackend().openOutput(device);
    if (port == nullptr)
        return nullptr;
    return std::make_unique<SerialisedOutPort>(std::move(port));
}

void SendLastAndShut(MidiOutPort& port, const std::vector<juce::MidiMessage>& last)
{
    // Only ports wrapped by openOutputPort can be shut. Any other port just receives the messages
    // and stays open.
    if (auto* p = dynamic_cast<SerialisedOutPort*>(&port))
    {
        p->sendLastAndShut(last);
        return;
    }
    for (const auto& m : last)
        port.send(m);
}

bool SendLockInheritsPriority(const MidiOutPort& port)
{
    const auto* p = dynamic_cast<const SerialisedOutPort*>(&port);
    // False when the port is not a serialised one.
    return p != nullptr && p->inheritsPriority();
}

// ---------------------------------------------------------------------------
// JUCE back end

namespace
{
MidiPortInfo toInfo(const juce::MidiDeviceInfo& d)
{
    // The JUCE identifier becomes the identity used for reopening. The name is kept for display
    // and matching.
    return { d.name, d.identifier };
}

class JuceOutPort : public MidiOutPort
{
public:
    JuceOutPort(std::unique_ptr<juce::MidiOutput> o, MidiPortInfo i) : out(std::move(o)), portInfo(std::move(i)) {}
    // Sends immediately on the calling thread. Serialisation, where it is needed, comes from the
    // wrapper.
    void send(const juce::MidiMessage& message) override { out->sendMessageNow(message); }
    MidiPortInfo info() const override { return portInfo; }

private:
    std::unique_ptr<juce::MidiOutput> out;
    MidiPortInfo portInfo;
};

class JuceInPort : public MidiInPort, private juce::MidiInputCallback
{
public:
    JuceInPort(const MidiPortInfo& i, MidiInSink* s) : portInfo(i), sink(s) {}
    ~JuceInPort() override
    {
        // Stops delivery before the MidiInput is destroyed, so no callback reaches a dying sink.
        // If open() failed, nothing was opened and there is nothing to stop.
        if (in != nullptr)
            in->stop();
    }
    bool open()
    {
        in = juce::MidiInput::openDevice(portInfo.identifier, this);
        // start() and stop() dereference in without checking, so they may only be called after
        // open() succeeded.
        return in != nullptr;
    }
    void start() override { in->start(); }
    void stop() override { in->stop(); }
    MidiPortInfo info() const override { return portInfo; }

private:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Runs on JUCE's MIDI input thread. The sink receives this port's info so it can tell
        // which open port the message came from.
        sink->portMessage(portInfo, message);
    }
    std::unique_ptr<juce::MidiInput> in;
    MidiPortInfo portInfo;
    MidiInSink* sink;
};

class JuceMidiBackend : public MidiPortBackend
{
public:
    std::vector<MidiPortInfo> inputs() override
    {
        std::vector<MidiPortInfo> v;
        for (auto& d : juce::MidiInput::getAvailableDevices())
            v.push_back(toInfo(d));
        return v;
    }
    std::vector<MidiPortInfo> outputs() override
    {
        std::vector<MidiPortInfo> v;
        for (auto& d : juce::MidiOutput::getAvailableDevices())
            v.push_back(toInfo(d));
        return v;
    }
    std::unique_ptr<MidiInPort> openInput(const MidiPortInfo& device, MidiInSink* sink) override
    {
        auto port = std::make_unique<JuceInPort>(device, sink);
        // A failed open returns null rather than a port that cannot start.
        if (!port->open())
            return nullptr;
        return port;
    }
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& device) override
    {
        auto out = juce::MidiOutput::openDevice(device.identifier);
        if (out == nullptr)
            return nullptr;
        return std::make_unique<JuceOutPort>(std::move(out), device);
    }
};
} // namespace

std::shared_ptr<MidiPortBackend> makeJuceMidiBackend()
{
    return std::make_shared<JuceMidiBackend>();
}

// ---------------------------------------------------------------------------
// Virtual back end

struct VirtualMidiBackend::State
{
    // The tick sends here (a headless run, the tests): it inherits priority.
    mutable PriorityMutex lock { true };
    // The device lists as tests arrange them. Opening requires the exact name and identifier pair
    // to be in the list at that moment.
    std::vector<MidiPortInfo> ins, outs;
    // Reading an entry through operator[] inserts a false one, so a name that was never set opens
    // normally.
    std::map<juce::String, bool> openFails;
    std::map<juce::String, std::vector<juce::MidiMessage>> sentMessages;
    // The count per name lets two open ports of one device close independently. The entry
    // disappears only when the last one closes.
    std::map<juce::String, int> openOutputs;          // name -> count of open ports
    // owner is the VirtualInPort's address. start, stop and destruction use it to find their own
    // entry among entries that share a name.
    struct OpenInput { MidiPortInfo info; MidiInSink* sink; bool started; const void* owner; };
    std::vector<OpenInput> openInputs;
    std::vector<juce::String> opens;
};

namespace
{
MidiPortInfo makeInfo(const juce::String& name, const juce::String& identifier)
{
    // An empty identifier falls back to the name, so addInput("A") gives {"A","A"}.
    return { name, identifier.isEmpty() ? name : identifier };
}

class VirtualOutPort : public MidiOutPort
{
public:
    // Holding State shared keeps it alive for this port's destructor, even after the back end is
    // destroyed.
    VirtualOutPort(std::shared_ptr<VirtualMidiBackend::State> s, MidiPortInfo i) : state(std::move(s)), portInfo(std::move(i)) {}
    ~VirtualOutPort() override
    {
        std::lock_guard<PriorityMutex> g(state->lock);
        // Decrements the count for this name, and erases it at zero so isOutputOpen turns false.
        // For example, two opens of "Synth" give 2, and the first close leaves 1.
        if (--state->openOutputs[portInfo.name] <= 0)
            state->openOutputs.erase(portInfo.name);
    }
    void send(const juce::MidiMessage& message) override
    {
        std::lock_guard<PriorityMutex> g(state->lock);
        state->sentMessages[portInfo.name].push_back(message);
    }
    MidiPortInfo info() const override { return portInfo; }

private:
    std::shared_ptr<VirtualMidiBackend::State> state;
    MidiPortInfo portInfo;
};

class VirtualInPort : public MidiInPort
{
public:
    VirtualInPort(std::shared_ptr<VirtualMidiBackend::State> s, MidiPortInfo i, MidiInSink* sink)
        : state(std::move(s)), portInfo(std::move(i))
    {
        std::lock_guard<PriorityMutex> g(state->lock);
        // Registers itself stopped. inject ignores this port until start() is called.
        state->openInputs.push_back({ portInfo, sink, false, this });
    }
    ~VirtualInPort() override
    {
        std::lock_guard<PriorityMutex> g(state->lock);
        auto& v = state->openInputs;
        // Removes only this port's entry. Taking the lock means a concurrent inject has finished
        // before the entry goes.
        v.erase(std::remove_if(v.begin(), v.end(), [this](auto& o) { return o.owner == this; }), v.end());
    }
    void start() override { setStarted(true); }
    void stop() override { setStarted(false); }
    MidiPortInfo info() const override { return portInfo; }

private:
    void setStarted(bool on)
    {
        std::lock_guard<PriorityMutex> g(state->lock);
        for (auto& o : state->openInputs)
            if (o.owner == this)
                o.started = on;
    }
    std::shared_ptr<VirtualMidiBackend::State> state;
    MidiPortInfo portInfo;
};
} // namespace

VirtualMidiBackend::VirtualMidiBackend() : state(std::make_shared<State>()) {}
VirtualMidiBackend::~VirtualMidiBackend() = default;

void VirtualMidiBackend::addInput(const juce::String& name, const juce::String& identifier)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    state->ins.push_back(makeInfo(name, identifier));
}

void VirtualMidiBackend::addOutput(const juce::String& name, const juce::String& identifier)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    state->outs.push_back(makeInfo(name, identifier));
}

void VirtualMidiBackend::insertInput(int position, const juce::String& name, const juce::String& identifier)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    // The position is clamped to the list. With two devices, 5 appends at the end and -1 inserts
    // at the front.
    position = juce::jlimit(0, (int) state->ins.size(), position);
    state->ins.insert(state->ins.begin() + position, makeInfo(name, identifier));
}

void VirtualMidiBackend::insertOutput(int position, const juce::String& name, const juce::String& identifier)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    position = juce::jlimit(0, (int) state->outs.size(), position);
    state->outs.insert(state->outs.begin() + position, makeInfo(name, identifier));
}

void VirtualMidiBackend::removeInput(const juce::String& name)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    auto& v = state->ins;
    // Removes every device with that name, whatever its identifier. Ports already open stay
    // registered.
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& d) { return d.name == name; }), v.end());
}

void VirtualMidiBackend::removeOutput(const juce::String& name)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    auto& v = state->outs;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& d) { return d.name == name; }), v.end());
}

void VirtualMidiBackend::setOpenFails(const juce::String& name, bool fails)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    state->openFails[name] = fails;
}

bool VirtualMidiBackend::inject(const juce::String& inputName, const juce::MidiMessage& message)
{
    // Delivered under the back end's lock, so that once stop() or the port's
    // destruction has returned no delivery is still running (as a real MIDI
    // back end guarantees for its input callback).
    std::lock_guard<PriorityMutex> g(state->lock);
    // Only the first open, started port with that name receives the message, even if several are
    // open.
    for (auto& o : state->openInputs)
        if (o.info.name == inputName && o.started)
        {
            o.sink->portMessage(o.info, message);
            return true;
        }
    return false;
}

std::vector<juce::MidiMessage> VirtualMidiBackend::sent(const juce::String& outputName) const
{
    std::lock_guard<PriorityMutex> g(state->lock);
    auto it = state->sentMessages.find(outputName);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // sending.
    return it == state->sentMessages.end() ? std::vector<juce::MidiMessage>() : it->second;
}

std::vector<std::vector<uint8_t>> VirtualMidiBackend::sentBytes(const juce::String& outputName) const
{
    std::vector<std::vector<uint8_t>> result;
    // Each message becomes its own byte vector, for example a note on becomes {0x90, note,
    // velocity}.
    for (auto& m : sent(outputName))
        result.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    return result;
}

void VirtualMidiBackend::clearSent(const juce::String& outputName)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    // An empty name, which is the default, clears the record of every output.
    if (outputName.isEmpty())
        state->sentMessages.clear();
    else
        state->sentMessages.erase(outputName);
}

bool VirtualMidiBackend::isOutputOpen(const juce::String& outputName) const
{
    std::lock_guard<PriorityMutex> g(state->lock);
    return state->openOutputs.count(outputName) != 0;
}

bool VirtualMidiBackend::isInputOpen(const juce::String& inputName) const
{
    std::lock_guard<PriorityMutex> g(state->lock);
    // An open port counts here whether or not it has been started.
    for (auto& o : state->openInputs)
        if (o.info.name == inputName)
            return true;
    return false;
}

std::vector<juce::String> VirtualMidiBackend::openLog() const
{
    std::lock_guard<PriorityMutex> g(state->lock);
    return state->opens;
}

std::vector<MidiPortInfo> VirtualMidiBackend::inputs()
{
    std::lock_guard<PriorityMutex> g(state->lock);
    return state->ins;
}

std::vector<MidiPortInfo> VirtualMidiBackend::outputs()
{
    std::lock_guard<PriorityMutex> g(state->lock);
    return state->outs;
}

std::unique_ptr<MidiInPort> VirtualMidiBackend::openInput(const MidiPortInfo& device, MidiInSink* sink)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    // The failure flag is checked before the device list, so a forced failure wins even for a
    // listed device. Failed opens are not logged.
    if (state->openFails[device.name])
        return nullptr;
    // Matches both name and identifier against the current list, so a removed device, or one
    // re-added with another identifier, does not open.
    if (std::find(state->ins.begin(), state->ins.end(), device) == state->ins.end())
        return nullptr;
    state->opens.push_back("in:" + device.name);
    return std::make_unique<VirtualInPort>(state, device, sink);
}

std::unique_ptr<MidiOutPort> VirtualMidiBackend::openOutput(const MidiPortInfo& device)
{
    std::lock_guard<PriorityMutex> g(state->lock);
    if (state->openFails[device.name])
        return nullptr;
    if (std::find(state->outs.begin(), state->outs.end(), device) == state->outs.end())
        return nullptr;
    // Counted before the port exists. The port's destructor undoes the count.
    ++state->openOutputs[device.name];
    state->opens.push_back("out:" + device.name);
    return std::make_unique<VirtualOutPort>(state, device);
}
