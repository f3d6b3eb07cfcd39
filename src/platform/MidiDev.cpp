// The MIDI device manager.
//
// Each role keeps its open port by identity (a shared pointer), not by list
// position, so a send always reaches that role's device or nothing. Sends
// copy the pointer under a short lock and send outside it; closing a port
// only drops the role's reference, so a send in flight on the timer thread
// finishes on a port that is still alive.
#include "platform/MidiDev.h"
#include "logic/Logic.h"

struct MidiDev::Impl
{
    struct Entry
    {
        MidiPortInfo info;
        std::unique_ptr<MidiInPort> input;
        std::shared_ptr<MidiOutPort> output;
    };
    std::vector<std::shared_ptr<Entry>> inputs, outputs;

    mutable std::mutex portLock;
    std::shared_ptr<MidiOutPort> ctrlOut, instOut, syncOut;

    std::mutex incomingLock;
    std::vector<std::pair<MidiPortInfo, juce::MidiMessage>> incoming;

    std::shared_ptr<MidiOutPort>* rolePort(MidiDev& d, MidiDevStruct& role)
    {
        if (&role == &d.midiOutCtrl) return &ctrlOut;
        if (&role == &d.midiOutInst) return &instOut;
        if (&role == &d.midiOutSync) return &syncOut;
        return nullptr;
    }

    bool send(const std::shared_ptr<MidiOutPort>& which, const juce::MidiMessage& m)
    {
        std::shared_ptr<MidiOutPort> port;
        {
            std::lock_guard<std::mutex> g(portLock);
            port = which;
        }
        if (port == nullptr)
            return false;
        port->send(m);
        return true;
    }
};

MidiDev::MidiDev(MainComponent* ownerIn) : impl(std::make_unique<Impl>()), owner(ownerIn)
{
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
    startTimer(500);
}

MidiDev::~MidiDev()
{
    stopTimer();
    cancelPendingUpdate();
    {
        std::lock_guard<std::mutex> g(impl->portLock);
        impl->ctrlOut.reset();
        impl->instOut.reset();
        impl->syncOut.reset();
    }
    impl->inputs.clear();
    impl->outputs.clear();
}

bool MidiDev::sendToMidiOutCtrl(const juce::MidiMessage& m) { return impl->send(impl->ctrlOut, m); }
bool MidiDev::sendToMidiOutInst(const juce::MidiMessage& m) { return impl->send(impl->instOut, m); }
bool MidiDev::sendToMidiOutSync(const juce::MidiMessage& m) { return impl->send(impl->syncOut, m); }

bool MidiDev::hasSyncPort() const
{
    std::lock_guard<std::mutex> g(impl->portLock);
    return impl->syncOut != nullptr;
}

bool MidiDev::hasInstPort() const
{
    std::lock_guard<std::mutex> g(impl->portLock);
    return impl->instOut != nullptr;
}

void MidiDev::AllSoundOffInst()
{
    std::shared_ptr<MidiOutPort> port;
    {
        std::lock_guard<std::mutex> g(impl->portLock);
        port = impl->instOut;
    }
    if (port == nullptr)
        return;
    for (int ch = 1; ch <= 16; ++ch)
    {
        port->send(juce::MidiMessage(0xB0 + ch - 1, 120, 0));
        port->send(juce::MidiMessage(0xB0 + ch - 1, 123, 0));
    }
}

void MidiDev::paint(juce::Graphics& g)
{
    g.setFont(16.0f);
    g.setColour(juce::Colours::white);
}

void MidiDev::resized() {}

void MidiDev::timerCallback()
{
    poll();
}

void MidiDev::poll()
{
    static bool isInit = false;
    updateDeviceList(true);
    updateDeviceList(false);
    if (!isInit)
    {
        InitMidiDevCombo();
        isInit = true;
    }
}

void MidiDev::updateDeviceList(bool isInput)
{
    auto& list = isInput ? impl->inputs : impl->outputs;
    const auto devices = isInput ? midiPortBackend().inputs() : midiPortBackend().outputs();

    bool changed = devices.size() != list.size();
    for (size_t i = 0; !changed && i < devices.size(); ++i)
        changed = devices[i] != list[i]->info;
    if (!changed)
        return;

    for (int i = (int) list.size() - 1; i >= 0; --i)
        if (std::find(devices.begin(), devices.end(), list[(size_t) i]->info) == devices.end())
        {
            closeDevice(isInput, i);
            list.erase(list.begin() + i);
        }

    std::vector<std::shared_ptr<Impl::Entry>> fresh;
    for (auto& d : devices)
    {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e->info == d; });
        if (it != list.end())
            fresh.push_back(*it);
        else
        {
            auto e = std::make_shared<Impl::Entry>();
            e->info = d;
            fresh.push_back(e);
        }
    }
    list = std::move(fresh);

    auto refresh = [&](MidiDevStruct& role) {
        const bool present = std::any_of(list.begin(), list.end(), [&](auto& e) { return e->info.name == role.name; });
        if (!present)
        {
            role.name = {};
            role.index = -1;
            if (auto* p = impl->rolePort(*this, role))
            {
                std::lock_guard<std::mutex> g(impl->portLock);
                p->reset();
            }
        }
        role.combo.clear(juce::dontSendNotification);
        role.deviceNames.clear();
        for (size_t i = 0; i < list.size(); ++i)
        {
            role.combo.addItem(list[i]->info.name, (int) i + 1);
            role.deviceNames.push_back(list[i]->info.name);
        }
        if (!list.empty())
            role.combo.addItem("( Disconnect )", (int) list.size() + 1);
        for (size_t i = 0; i < role.deviceNames.size(); ++i)
            if (role.name.isNotEmpty() && role.deviceNames[i] == role.name)
            {
                role.combo.setSelectedId((int) i + 1, juce::dontSendNotification);
                role.index = (int) i;
            }
    };
    if (isInput)
    {
        refresh(midiInCtrl);
        refresh(midiInExtKb);
    }
    else
    {
        refresh(midiOutCtrl);
        refresh(midiOutInst);
        refresh(midiOutSync);
    }
}

void MidiDev::InitMidiDevCombo()
{
    selectDevice(midiInCtrl, true, midiInCtrlName);
    selectDevice(midiInExtKb, true, midiInExtKbName);
    selectDevice(midiOutCtrl, false, midiOutCtrlName);
    selectDevice(midiOutInst, false, midiOutInstName);
    selectDevice(midiOutSync, false, midiOutSyncName);
}

bool MidiDev::selectDevice(MidiDevStruct& role, bool isInput, const juce::String& name)
{
    int id = 0;
    for (size_t i = 0; i < role.deviceNames.size(); ++i)
        if (name.isNotEmpty() && role.deviceNames[i] == name)
        {
            id = (int) i + 1;
            break;
        }
    if (id == 0)
        return false;
    role.combo.setSelectedId(id, juce::dontSendNotification);
    ComboMidiDevChanged(role, isInput);
    return role.name == name;
}

void MidiDev::ComboMidiDevChanged(MidiDevStruct& role, bool isInput)
{
    auto& list = isInput ? impl->inputs : impl->outputs;
    const int id = role.combo.getSelectedId();
    const int p = id - 1;
    if (p < 0 || p >= (int) list.size() || list[(size_t) p]->info.name == role.name)
        return;
    if (&role == &midiOutInst)
        AllSoundOff(MIDIOUT_INST);
    auto& e = *list[(size_t) p];
    if (isInput)
    {
        e.input = midiPortBackend().openInput(e.info, this);
        if (e.input != nullptr)
            e.input->start();
    }
    else
    {
        e.output = midiPortBackend().openOutput(e.info);
        if (auto* port = impl->rolePort(*this, role))
        {
            std::lock_guard<std::mutex> g(impl->portLock);
            *port = e.output;
        }
    }
    role.name = e.info.name;
    role.index = p;
    if (&role == &midiOutCtrl)
    {
        LOGIC_LOCK;
        for (auto& d : dispData)
            d = D_OFF;
        isReqRefreshDisp = 1;
        InitController();
    }
}

void MidiDev::closeDevice(bool isInput, int index)
{
    auto& list = isInput ? impl->inputs : impl->outputs;
    if (index < 0 || index >= (int) list.size())
        return;
    auto& e = *list[(size_t) index];
    if (isInput)
    {
        if (e.input != nullptr)
            e.input->stop();
        e.input.reset();
    }
    else if (e.output != nullptr)
    {
        std::lock_guard<std::mutex> g(impl->portLock);
        for (auto* port : { &impl->ctrlOut, &impl->instOut, &impl->syncOut })
            if (*port == e.output)
                port->reset();
        e.output.reset();
    }
}

void MidiDev::portMessage(const MidiPortInfo& source, const juce::MidiMessage& message)
{
    {
        std::lock_guard<std::mutex> g(impl->incomingLock);
        impl->incoming.emplace_back(source, message);
    }
    triggerAsyncUpdate();
}

void MidiDev::handleAsyncUpdate()
{
    std::vector<std::pair<MidiPortInfo, juce::MidiMessage>> batch;
    {
        std::lock_guard<std::mutex> g(impl->incomingLock);
        batch.swap(impl->incoming);
    }
    // Dispatch of controller and keyboard input comes with the input dispatch.
}
