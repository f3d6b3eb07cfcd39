// The MIDI device manager.
//
// Each role keeps its open port by identity, never by list position: an output
// role holds a shared pointer to its open port, an input role the serial
// number of its open input. A send therefore reaches that role's device or
// nothing, whatever the device list looks like at that moment. Sends copy the
// pointer under a short lock and send outside it, so a send in flight on the
// tick or the paced sender finishes on a port that is still alive. A sending
// thread never drops the last reference, though: closing a port can stop the
// back end's own thread and touches its client unguarded, which must happen
// neither on the realtime tick nor under the logic lock. The ports the
// message thread lets go are kept until no send holds them and are freed
// on the message thread, at once when no send does, else at the next poll.
//
// Every message of an open input carries the serial of the port that
// delivered it into the queue, so each queued message is dispatched by the
// rule of its own port; a message whose port belongs to no role any more is
// dropped.
#include "platform/MidiDev.h"
#include "platform/PlatformIF.h"
#include "platform/PluginHost.h"
#include "logic/Logic.h"
#include "shared/PriorityMutex.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
enum : int { ROLE_IN_CTRL = 0, ROLE_IN_EXT = 1, ROLE_OUT_CTRL = 2, ROLE_OUT_INST = 3, ROLE_OUT_SYNC = 4 };
const char* const disconnectText = "( Disconnect )";

juce::String& RoleGlobal(int role)
{
    switch (role)
    {
        case ROLE_IN_CTRL: return midiInCtrlName;
        case ROLE_IN_EXT: return midiInExtKbName;
        case ROLE_OUT_CTRL: return midiOutCtrlName;
        case ROLE_OUT_INST: return midiOutInstName;
        default: return midiOutSyncName;
    }
}

// Data bytes a status byte takes (-1: a SysEx runs to its F7).
int DataBytesOf(uint8_t status)
{
    if (status < 0xF0)
    {
        const uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }
    switch (status)
    {
        case 0xF0: return -1;
        case 0xF1: case 0xF3: return 1;
        case 0xF2: return 2;
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF: return 0;
        default: return -2;     // F4, F5, F7, F9, FD: undefined or no message of their own
    }
}

// All Sound Off and All Notes Off on every channel: the instrument port's reset.
const std::vector<juce::MidiMessage>& InstrumentReset()
{
    static const std::vector<juce::MidiMessage> reset = [] {
        std::vector<juce::MidiMessage> r;
        for (int ch = 1; ch <= 16; ++ch)
        {
            r.emplace_back(0xB0 + ch - 1, 120, 0);
            r.emplace_back(0xB0 + ch - 1, 123, 0);
        }
        return r;
    }();
    return reset;
}

bool SendOn(const std::shared_ptr<MidiOutPort>& port, const juce::MidiMessage& message)
{
    if (port == nullptr)
        return false;
    port->send(message);
    return true;
}
} // namespace

struct MidiDev::Impl
{
    // Hands the messages of one open input port to the manager, tagged with
    // that port's serial number.
    struct InputTap : public MidiInSink
    {
        InputTap(MidiDev& d, uint64_t i) : dev(d), id(i) {}
        void portMessage(const MidiPortInfo& source, const juce::MidiMessage& message) override
        {
            dev.handleIncomingMidiMessage(id, source, message);
        }
        MidiDev& dev;
        const uint64_t id;
    };

    // One device of a list. An entry has at most one open port of its direction.
    struct MidiDeviceListEntry
    {
        MidiPortInfo info;
        std::unique_ptr<InputTap> tap;          // declared first: outlives the port
        std::unique_ptr<MidiInPort> input;
        uint64_t inputId = 0;                   // serial of the open input, 0 none
        std::shared_ptr<MidiOutPort> output;

        ~MidiDeviceListEntry()
        {
            if (input != nullptr)
                input->stop();
            input.reset();
        }
    };
    using EntryList = std::vector<std::unique_ptr<MidiDeviceListEntry>>;

    // The open port of each role, by identity. inputId is read and written on
    // the message thread only; output is written on the message thread under
    // portLock and copied under portLock by the sends of any thread.
    struct RoleState
    {
        uint64_t inputId = 0;
        std::shared_ptr<MidiOutPort> output;
    };

    struct Incoming
    {
        uint64_t portId;
        juce::MidiMessage message;
    };

    EntryList midiInputs, midiOutputs;
    RoleState roles[5];
    // Ports let go of while a send may still hold them (message thread).
    std::vector<std::shared_ptr<MidiOutPort>> retired;
    // Taken by the realtime tick to find a port: it inherits priority.
    mutable PriorityMutex portLock;
    std::mutex incomingLock;
    std::vector<Incoming> incoming;
    std::atomic<uint64_t> nextInputId { 1 };
    // Per controller note (0..127) and control number (128..255): the
    // controller type whose map read the press still held there (5: the
    // script got it), 255 none. Message thread only.
    u8 pressedUnder[256];

    Impl() { std::fill(std::begin(pressedUnder), std::end(pressedUnder), (u8) 255); }

    EntryList& list(bool isInput) { return isInput ? midiInputs : midiOutputs; }

    std::shared_ptr<MidiOutPort> port(int role) const
    {
        std::lock_guard<PriorityMutex> g(portLock);
        return roles[role].output;
    }

    // Replace a role's open output. The old reference is let go of outside
    // the lock, so a port never closes while the lock is held. The old port
    // leaves the role first, under the lock the sends take to find it; only
    // then does it get its last messages (the instrument's reset), and no
    // send reaches it after them, not even one that found it just before:
    // a note begun there ends by that reset, none begins after it.
    void setPort(int role, std::shared_ptr<MidiOutPort> port, const std::vector<juce::MidiMessage>& last = {})
    {
        // What waits for the controller was meant for the port going away.
        if (role == ROLE_OUT_CTRL)
            DropPacedCtrl(false);
        {
            std::lock_guard<PriorityMutex> g(portLock);
            roles[role].output.swap(port);
        }
        if (port != nullptr)
            SendLastAndShut(*port, last);
        retire(std::move(port));
    }

    // The instrument role lets go of its port (another device, "( Disconnect )"):
    // the audio side is silenced, the port leaves the role and then gets its
    // reset. Notes still sounding there end with it; their note-offs go to
    // the role's next port, where they end nothing.
    void silenceInstrumentRole()
    {
        // Every route but "MIDI Out" (2), whose port gets its reset below.
        for (int route : { 1, 3, 4, 5, 6 })
            SilenceRoute(route);
        setPort(ROLE_OUT_INST, nullptr, InstrumentReset());
    }

    // Let go of a reference to an output on the message thread: the port is
    // kept until no send holds it (a second reference to a port kept already
    // is simply dropped), then freed here.
    void retire(std::shared_ptr<MidiOutPort> port)
    {
        if (port != nullptr && std::find(retired.begin(), retired.end(), port) == retired.end())
            retired.push_back(std::move(port));
        port.reset();
        freeRetired();
    }

    // Free the kept ports that only this list holds. No role and no entry
    // reaches them, so no send can take one again: a port held here alone
    // stays so. Never under the logic lock (the next poll frees them).
    void freeRetired()
    {
        if (LogicLockHeld())
            return;
        for (auto it = retired.begin(); it != retired.end();)
            it = it->use_count() == 1 ? retired.erase(it) : std::next(it);
    }

    // Position of the role's open device in its list, -1 when it has none.
    int position(int role, bool isInput) const
    {
        const auto& l = isInput ? midiInputs : midiOutputs;
        for (size_t i = 0; i < l.size(); ++i)
        {
            const auto& e = *l[i];
            if (isInput ? (e.input != nullptr && roles[role].inputId != 0 && e.inputId == roles[role].inputId)
                        : (e.output != nullptr && e.output == roles[role].output))
                return (int) i;
        }
        return -1;
    }
};

MidiDev::MidiDev(MainComponent* ownerIn) : impl(std::make_unique<Impl>()), owner(ownerIn)
{
    juce::ignoreUnused(owner);
    for (auto* role : { &midiInCtrl, &midiInExtKb, &midiOutCtrl, &midiOutInst, &midiOutSync })
    {
        addAndMakeVisible(role->combo);
        role->combo.setWantsKeyboardFocus(false);
    }
    midiInCtrl.combo.onChange = [this] { ComboMidiDevChanged(midiInCtrl, true); };
    midiInExtKb.combo.onChange = [this] { ComboMidiDevChanged(midiInExtKb, true); };
    midiOutCtrl.combo.onChange = [this] { ComboMidiDevChanged(midiOutCtrl, false); };
    midiOutInst.combo.onChange = [this] { ComboMidiDevChanged(midiOutInst, false); };
    midiOutSync.combo.onChange = [this] { ComboMidiDevChanged(midiOutSync, false); };
    // Before the first poll finds any device, each combo offers "( Disconnect )".
    for (auto* role : { &midiInCtrl, &midiInExtKb })
        UpdateComboMidiDev(*role, true);
    for (auto* role : { &midiOutCtrl, &midiOutInst, &midiOutSync })
        UpdateComboMidiDev(*role, false);

    showAlert = [](const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK");
    };
    padEvent = [](u8 pad, u8 key, padstat_t stat) { OpeRoot(pad, key, stat); };

    startTimer(500);
}

MidiDev::~MidiDev()
{
    stopTimer();
    // No paced controller message is sent once the ports begin to close.
    DropPacedCtrl(true);
    for (int r = ROLE_OUT_CTRL; r <= ROLE_OUT_SYNC; ++r)
        impl->setPort(r, nullptr);
    // Deleting an entry stops and deletes its input first; after that no
    // input thread calls in any more.
    impl->midiInputs.clear();
    for (auto& e : impl->midiOutputs)
        impl->retire(std::move(e->output));
    impl->midiOutputs.clear();
    cancelPendingUpdate();
    // No send finds a port any more: a send still in one ends by itself,
    // and the port is freed here, not on the sending thread.
    for (auto& port : impl->retired)
        while (port.use_count() > 1)
            std::this_thread::yield();
    impl->retired.clear();
}

int MidiDev::roleNumber(const MidiDevStruct& role) const
{
    if (&role == &midiInCtrl) return ROLE_IN_CTRL;
    if (&role == &midiInExtKb) return ROLE_IN_EXT;
    if (&role == &midiOutCtrl) return ROLE_OUT_CTRL;
    if (&role == &midiOutInst) return ROLE_OUT_INST;
    return ROLE_OUT_SYNC;
}

// ---------------------------------------------------------------------------
// Sends

bool MidiDev::sendToMidiOutCtrl(const juce::MidiMessage& m) { return SendOn(impl->port(ROLE_OUT_CTRL), m); }
bool MidiDev::sendToMidiOutInst(const juce::MidiMessage& m) { return SendOn(impl->port(ROLE_OUT_INST), m); }
bool MidiDev::sendToMidiOutSync(const juce::MidiMessage& m) { return SendOn(impl->port(ROLE_OUT_SYNC), m); }

bool MidiDev::sendToMidiOutSyncOrInst(const juce::MidiMessage& m)
{
    std::shared_ptr<MidiOutPort> port;
    {
        std::lock_guard<PriorityMutex> g(impl->portLock);
        port = impl->roles[ROLE_OUT_SYNC].output != nullptr ? impl->roles[ROLE_OUT_SYNC].output
                                                            : impl->roles[ROLE_OUT_INST].output;
    }
    return SendOn(port, m);
}

bool MidiDev::hasSyncPort() const { return impl->port(ROLE_OUT_SYNC) != nullptr; }
bool MidiDev::hasInstPort() const { return impl->port(ROLE_OUT_INST) != nullptr; }

void MidiDev::AllSoundOffInst()
{
    const auto port = impl->port(ROLE_OUT_INST);
    if (port == nullptr)
        return;
    for (const auto& m : InstrumentReset())
        port->send(m);
}

void MidiDev::paint(juce::Graphics& g)
{
    g.setFont(16.0f);
    g.setColour(juce::Colours::white);
}

void MidiDev::resized() {}

// ---------------------------------------------------------------------------
// Device lists and combo boxes

void MidiDev::timerCallback()
{
    poll();
}

void MidiDev::poll()
{
    impl->freeRetired();
    updateDeviceList(true);
    updateDeviceList(false);
    if (!isInit)
    {
        InitMidiDevCombo();
        isInit = true;
    }
}

void MidiDev::cutLostInputs()
{
    const u8 cut = pendingCut;
    pendingCut = 0;
    if (cut != 0)
        CancelHeldInput(cut);
}

void MidiDev::updateDeviceList(bool isInput)
{
    ++deviceWork;
    doUpdateDeviceList(isInput);
    --deviceWork;
    // What a vanished input held is cut, outside the device lock.
    cutLostInputs();
}

void MidiDev::doUpdateDeviceList(bool isInput)
{
    auto& list = impl->list(isInput);
    const auto devices = isInput ? midiPortBackend().inputs() : midiPortBackend().outputs();

    bool changed = devices.size() != list.size();
    for (size_t i = 0; !changed && i < devices.size(); ++i)
        changed = devices[i] != list[i]->info;
    if (!changed)
        return;

    // Close and remove the devices that are gone, from the last to the first.
    for (int i = (int) list.size() - 1; i >= 0; --i)
        if (std::find(devices.begin(), devices.end(), list[(size_t) i]->info) == devices.end())
        {
            closeDevice(isInput, i);
            list.erase(list.begin() + i);
        }

    // The new list in the order reported, keeping the entries (and their open
    // ports) of the devices still present.
    Impl::EntryList fresh;
    for (const auto& d : devices)
    {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e != nullptr && e->info == d; });
        if (it != list.end())
        {
            fresh.push_back(std::move(*it));
        }
        else
        {
            auto e = std::make_unique<Impl::MidiDeviceListEntry>();
            e->info = d;
            fresh.push_back(std::move(e));
        }
    }
    // What is left over (a device reported twice before and once now) is closed.
    for (int i = (int) list.size() - 1; i >= 0; --i)
        if (list[(size_t) i] != nullptr)
            closeDevice(isInput, i);
    list = std::move(fresh);

    const juce::ScopedLock sl(deviceListLock);
    if (isInput)
    {
        UpdateComboMidiDev(midiInCtrl, true);
        UpdateComboMidiDev(midiInExtKb, true);
    }
    else
    {
        UpdateComboMidiDev(midiOutCtrl, false);
        UpdateComboMidiDev(midiOutInst, false);
        UpdateComboMidiDev(midiOutSync, false);
    }
}

void MidiDev::UpdateComboMidiDev(MidiDevStruct& role, bool isInput)
{
    const juce::ScopedLock sl(deviceListLock);
    const auto& list = impl->list(isInput);
    const int r = roleNumber(role);
    const int pos = impl->position(r, isInput);

    // The role's device is gone: its port was closed with its entry. The
    // role's global keeps the name for the next start.
    if (pos < 0)
    {
        role.name = {};
        role.index = -1;
        if (isInput)
            impl->roles[r].inputId = 0;
        else
            impl->setPort(r, nullptr);
    }

    role.combo.clear(juce::dontSendNotification);
    role.deviceNames.clear();
    for (size_t i = 0; i < list.size(); ++i)
    {
        role.combo.addItem(list[i]->info.name, (int) i + 1);
        role.deviceNames.push_back(list[i]->info.name);
    }
    role.combo.addItem(disconnectText, (int) list.size() + 1);

    // The role's device, at its new position.
    if (pos >= 0)
    {
        role.combo.setSelectedId(pos + 1, juce::dontSendNotification);
        role.index = pos;
    }
}

void MidiDev::InitMidiDevCombo()
{
    // The saved device of each role, in role order, selected and handled at
    // once, as the combo box's change handler does; a saved name that
    // matches no device (or is empty) selects nothing. No device lock is held
    // here: opening the controller or instrument output enters the logic.
    struct Item { MidiDevStruct* role; bool isInput; const juce::String* saved; };
    const Item items[] = { { &midiInCtrl, true, &midiInCtrlName },
                           { &midiInExtKb, true, &midiInExtKbName },
                           { &midiOutCtrl, false, &midiOutCtrlName },
                           { &midiOutInst, false, &midiOutInstName },
                           { &midiOutSync, false, &midiOutSyncName } };
    for (const auto& item : items)
        if (item.saved->isNotEmpty())
            selectDevice(*item.role, item.isInput, juce::String(*item.saved));
}

void MidiDev::clearRole(MidiDevStruct& role)
{
    const int r = roleNumber(role);
    role.name = {};
    role.index = -1;
    role.combo.setSelectedId(0, juce::dontSendNotification);
    impl->roles[r].inputId = 0;
    impl->setPort(r, nullptr);
}

bool MidiDev::selectDevice(MidiDevStruct& role, bool isInput, const juce::String& name)
{
    int id = 0;
    {
        const juce::ScopedLock sl(deviceListLock);
        id = (int) role.deviceNames.size() + 1;     // "( Disconnect )"
        if (name.isNotEmpty())
        {
            const auto it = std::find(role.deviceNames.begin(), role.deviceNames.end(), name);
            if (it == role.deviceNames.end())
                return false;
            id = (int) (it - role.deviceNames.begin()) + 1;
        }
        role.combo.setSelectedId(id, juce::dontSendNotification);
    }
    // The id is handed over directly; the handler enters the logic, so no
    // device lock may be held here.
    handleSelection(role, isInput, id);
    return role.name == name;
}

void MidiDev::ComboMidiDevChanged(MidiDevStruct& role, bool isInput)
{
    handleSelection(role, isInput, role.combo.getSelectedId());
}

void MidiDev::handleSelection(MidiDevStruct& role, bool isInput, int id)
{
    ++deviceWork;
    doHandleSelection(role, isInput, id);
    --deviceWork;
    // The input a role let go of (another device, "( Disconnect )") is a cut
    // for what it held; its queued messages are dropped with its port.
    cutLostInputs();
}

void MidiDev::doHandleSelection(MidiDevStruct& role, bool isInput, int id)
{
    const int r = roleNumber(role);
    enum class StartUp { none, controller, instrument } startUp = StartUp::none;
    {
        const juce::ScopedLock sl(deviceListLock);
        auto& list = impl->list(isInput);
        const int count = (int) role.deviceNames.size();
        const int old = impl->position(r, isInput);

        if (id == 0)
        {
            // Nothing selected: show the role's device again, if it has one.
            if (old >= 0)
            {
                role.combo.setSelectedId(old + 1, juce::dontSendNotification);
                role.index = old;
            }
            return;
        }

        if (id - 1 >= count)
        {
            // "( Disconnect )"
            if (old != -1)
            {
                if (r == ROLE_OUT_INST)
                    impl->silenceInstrumentRole();
                closeDevice(isInput, old);
            }
            clearRole(role);
        }
        else if (id - 1 != old)
        {
            // Another device.
            const int p = id - 1;
            if (r == ROLE_OUT_INST)
                impl->silenceInstrumentRole();
            if (old != -1)
                closeDevice(isInput, old);

            auto* e = p < (int) list.size() ? list[(size_t) p].get() : nullptr;
            if (e == nullptr || (isInput ? e->input != nullptr : e->output != nullptr))
            {
                // Another role of this direction holds the device: refused silently.
                clearRole(role);
            }
            else
            {
                bool opened = false;
                if (isInput)
                {
                    const uint64_t portId = impl->nextInputId++;
                    auto tap = std::make_unique<Impl::InputTap>(*this, portId);
                    auto port = midiPortBackend().openInput(e->info, tap.get());
                    if (port != nullptr)
                    {
                        e->input.reset();
                        e->tap = std::move(tap);
                        e->input = std::move(port);
                        e->inputId = portId;
                        impl->roles[r].inputId = portId;
                        e->input->start();
                        opened = true;
                    }
                }
                else
                {
                    std::shared_ptr<MidiOutPort> port = openOutputPort(e->info);
                    if (port != nullptr)
                    {
                        e->output = port;
                        impl->setPort(r, std::move(port));
                        opened = true;
                    }
                }

                if (!opened)
                {
                    showAlert("Error", (isInput ? "MIDI input device open error.\n  " : "MIDI output device open error.\n  ")
                                           + e->info.name);
                    clearRole(role);
                }
                else
                {
                    role.name = e->info.name;
                    role.index = p;
                    role.combo.setSelectedId(p + 1, juce::dontSendNotification);
                    if (r == ROLE_OUT_CTRL)
                        startUp = StartUp::controller;
                    else if (r == ROLE_OUT_INST)
                        startUp = StartUp::instrument;
                }
            }
        }
        RoleGlobal(r) = role.name;
    }

    // The logic is entered only after the device-list lock is released.
    if (startUp == StartUp::controller)
    {
        LOGIC_LOCK;
        for (auto& d : dispData)
            d = D_OFF;
        isReqRefreshDisp = 1;
        InitController();
    }
    else if (startUp == StartUp::instrument)
    {
        LOGIC_LOCK;
        for (u8 t = 0; t < NUM_TRACKS; ++t)
        {
            const u8 c = std::min<u8>(midiCh[t], 15);
            SendMidiOutPlay(t, c, 0xB0, 7, chVol[c]);
            chVolPre[c] = chVol[c];
            SendMidiOutPlay(t, c, 0xC0, chPrg[c], 0);
            chPrgPre[c] = chPrg[c];
        }
    }
}

void MidiDev::closeDevice(bool isInput, int index)
{
    doCloseDevice(isInput, index);
    if (deviceWork == 0)
        cutLostInputs();
}

void MidiDev::doCloseDevice(bool isInput, int index)
{
    const juce::ScopedLock sl(deviceListLock);
    auto& list = impl->list(isInput);
    if (index < 0 || index >= (int) list.size() || list[(size_t) index] == nullptr)
        return;
    auto& e = *list[(size_t) index];
    if (isInput)
    {
        if (e.input == nullptr)
            return;
        for (int r = ROLE_IN_CTRL; r <= ROLE_IN_EXT; ++r)
            if (impl->roles[r].inputId == e.inputId)
            {
                impl->roles[r].inputId = 0;
                pendingCut |= InBit(r == ROLE_IN_CTRL ? IN_CONTROLLER : IN_EXTKB);
            }
        e.input->stop();
        e.input.reset();
        e.inputId = 0;
    }
    else
    {
        if (e.output == nullptr)
            return;
        for (int r = ROLE_OUT_CTRL; r <= ROLE_OUT_SYNC; ++r)
            if (impl->roles[r].output == e.output)
                impl->setPort(r, nullptr);
        impl->retire(std::move(e.output));
    }
}

// ---------------------------------------------------------------------------
// Input

void MidiDev::handleIncomingMidiMessage(uint64_t portId, const MidiPortInfo&, const juce::MidiMessage& message)
{
    {
        std::lock_guard<std::mutex> g(impl->incomingLock);
        impl->incoming.push_back({ portId, message });
    }
    triggerAsyncUpdate();
}

void MidiDev::handleAsyncUpdate()
{
    std::vector<Impl::Incoming> batch;
    {
        std::lock_guard<std::mutex> g(impl->incomingLock);
        batch.swap(impl->incoming);
    }
    // No device lock is held from here on. The roles are looked at again for
    // every message: a handler may change them.
    for (const auto& in : batch)
    {
        if (in.portId == impl->roles[ROLE_IN_CTRL].inputId)
            dispatchController(in.message);
        else if (in.portId == impl->roles[ROLE_IN_EXT].inputId)
            dispatchExternal(in.message);
        // A message of a port that belongs to no role any more is dropped.
    }
}

namespace
{
struct RawBytes
{
    explicit RawBytes(const juce::MidiMessage& m)
        : data(m.getRawData()), size(m.getRawDataSize())
    {
        b0 = size > 0 ? data[0] : 0;
        b1 = size > 1 ? data[1] : 0;
        b2 = size > 2 ? data[2] : 0;
    }
    int datum() const { return b0 * 65536 + b1 * 256 + b2; }
    std::vector<uint8_t> all() const { return std::vector<uint8_t>(data, data + size); }
    const uint8_t* data;
    int size;
    u8 b0, b1, b2;
};
} // namespace

namespace
{
// A controller message as a pad event by the map of one controller type:
// false when that type ignores it; pad 255 when it addresses no pad.
bool DecodeController(u32 type, const RawBytes& m, u8& pad, padstat_t& stat)
{
    if (m.size < 3 || m.b1 > 127)
        return false;
    pad = 255;
    stat = PAD_OFF;
    const u8 kind = m.b0 & 0xF0;
    switch (type)
    {
        case 0:
        case 1:
        case 4:
            if (kind == 0x90)
            {
                pad = CONTROLLER2PAD[type][m.b1];
                stat = m.b2 > 0 ? PAD_ON : PAD_OFF;
            }
            else if (kind == 0x80)
            {
                if (m.b2 != 0)
                    return false;   // a note off with a velocity is not a release here
                pad = CONTROLLER2PAD[type][m.b1];
                stat = PAD_OFF;
            }
            else if (kind == 0xB0)
            {
                pad = (u8) (m.b1 - 40);     // 40..119 -> pads 0..79
                stat = m.b2 > 0 ? PAD_ON : PAD_OFF;
            }
            else
                return false;
            return true;
        case 2:
            if (kind != 0x90 && kind != 0xB0)
                return false;
            pad = CONTROLLER2PAD[2][m.b1];
            stat = m.b2 > 0 ? PAD_ON : PAD_OFF;
            return true;
        case 3:
            // Channel 1 only; a note on is a press whatever its velocity.
            if (m.b0 == 0x90)
                stat = PAD_ON;
            else if (m.b0 == 0x80)
                stat = PAD_OFF;
            else
                return false;
            pad = m.b1 == 98 ? (u8) 255 : CONTROLLER2PAD[3][m.b1];
            return true;
        case 5:
            // "JavaScript-Controlled": no pad; the message begins or ends a
            // press as grids send them (a note off, or a note on or control
            // change without a value, ends one).
            if (kind != 0x90 && kind != 0x80 && kind != 0xB0)
                return false;
            stat = kind != 0x80 && m.b2 > 0 ? PAD_ON : PAD_OFF;
            return true;
        default:
            return false;
    }
}

// The note (0..127) or control number (128..255) a message speaks of, -1 for
// any other message.
int ControllerKey(const RawBytes& m)
{
    if (m.size < 3 || m.b1 > 127)
        return -1;
    const u8 kind = m.b0 & 0xF0;
    if (kind == 0x90 || kind == 0x80)
        return m.b1;
    if (kind == 0xB0)
        return 128 + m.b1;
    return -1;
}
} // namespace

void MidiDev::dispatchController(const juce::MidiMessage& message)
{
    const RawBytes m(message);
    const u32 type = midiCtrlType;
    const int key = ControllerKey(m);

    // A press read by the map of the type in force before a type change (or
    // given to the script) is let go under that map: its release (which the
    // new map may read as a press, or give to the script) is the end of a
    // gesture the change already cut, and goes nowhere. Any other message
    // there starts afresh.
    if (key >= 0 && impl->pressedUnder[key] != 255 && impl->pressedUnder[key] != type)
    {
        const u32 before = impl->pressedUnder[key];
        impl->pressedUnder[key] = 255;
        u8 pad;
        padstat_t stat;
        if (DecodeController(before, m, pad, stat) && stat == PAD_OFF)
            return;
    }

    if (type == 5)
    {
        // "JavaScript-Controlled": the script's, or nobody's. A press given
        // to it is remembered like one a map read: no later map reads its
        // release as a press.
        u8 none;
        padstat_t stat;
        if (key >= 0 && DecodeController(type, m, none, stat))
            impl->pressedUnder[key] = stat == PAD_ON ? (u8) type : (u8) 255;
        RaiseScriptMidiEvent(E_MIDIIN_CTRL, m.datum(), m.all());
        return;
    }

    u8 pad = 255;
    padstat_t stat = PAD_OFF;
    if (!DecodeController(type, m, pad, stat) || pad >= NUM_PADS)
        return;
    if (key >= 0)
        impl->pressedUnder[key] = stat == PAD_ON ? (u8) type : (u8) 255;
    padEvent(pad, 255, stat);
}

bool IsWellFormedMidi(const juce::MidiMessage& message)
{
    const auto* d = message.getRawData();
    const int n = message.getRawDataSize();
    if (d == nullptr || n < 1 || d[0] < 0x80)
        return false;
    const int want = DataBytesOf(d[0]);
    if (want == -1)
    {
        if (n < 2 || d[n - 1] != 0xF7)
            return false;
        for (int i = 1; i < n - 1; ++i)
            if (d[i] >= 0x80)
                return false;
        return true;
    }
    if (want < 0 || n != 1 + want)
        return false;
    for (int i = 1; i < n; ++i)
        if (d[i] >= 0x80)
            return false;
    return true;
}

void MidiDev::dispatchExternal(const juce::MidiMessage& message)
{
    const RawBytes m(message);
    if ((regEvents.load() & E_MIDIIN_EXT) != 0)
    {
        // The script has the keyboard to itself.
        RaiseScriptMidiEvent(E_MIDIIN_EXT, m.datum(), m.all());
        return;
    }
    const u8 kind = m.b0 & 0xF0;
    if ((kind == 0x90 || kind == 0x80) && m.size >= 3 && m.b1 <= 127)
    {
        padEvent(255, m.b1, kind == 0x90 && m.b2 > 0 ? PAD_ON : PAD_OFF);
        return;
    }
    // Every other well-formed message goes, unchanged, to the active track's
    // plug-in slot; the remains of an interrupted message are dropped.
    if (!IsWellFormedMidi(message))
        return;
    int route = 0;
    {
        LOGIC_LOCK;
        if (actvTrk < NUM_TRACKS)
            route = routingType[actvTrk];
    }
    if (route >= 3 && route <= 6)
        if (auto* slot = deviceTargets.slots[route - 3])
            slot->midiCollector.add(message);
}
