// The MIDI device manager: five port roles, the device lists, the 500 ms
// poll, the combo boxes, the send operations and the dispatch of MIDI input.
#pragma once

#include "platform/MidiPorts.h"
#include "platform/PlatformCommon.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Is the message one whole MIDI message: a status byte with its right number
// of data bytes, or a SysEx from F0 to F7?
bool IsWellFormedMidi(const juce::MidiMessage& message);

class MidiDev : public juce::Component,
                private juce::Timer,
                private juce::AsyncUpdater
{
public:
    // owner may be null (tests).
    explicit MidiDev(MainComponent* owner);
    ~MidiDev() override;

    // One port role. name / index / combo / deviceNames belong to the message
    // thread; the open port itself is held by identity inside the manager.
    struct MidiDevStruct
    {
        juce::String name;                      // device opened for the role, "" none
        int index = -1;                         // its position in the device list, -1 none
        juce::ComboBox combo;                   // item id = position + 1, then "( Disconnect )"
        std::vector<juce::String> deviceNames;  // device names in combo order
    };

    MidiDevStruct midiInCtrl, midiInExtKb, midiOutCtrl, midiOutInst, midiOutSync;

    // Guards the roles and the combo boxes (message thread).
    juce::CriticalSection deviceListLock;

    // ---- Sends (any thread, no device-list lock) ----------------------------
    // Send at once on the role's open port; false when the role has none.
    bool sendToMidiOutCtrl(const juce::MidiMessage& message);
    bool sendToMidiOutInst(const juce::MidiMessage& message);
    bool sendToMidiOutSync(const juce::MidiMessage& message);
    // Clock and transport: on the sync port, or on the instrument port when no
    // sync port is selected (decided and sent on one snapshot of the roles).
    bool sendToMidiOutSyncOrInst(const juce::MidiMessage& message);
    // Is a sync / instrument port open?
    bool hasSyncPort() const;
    bool hasInstPort() const;
    // All Sound Off and All Notes Off on every channel of the instrument port.
    void AllSoundOffInst();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // ---- Device handling (message thread) -----------------------------------
    void updateDeviceList(bool isInput);
    void InitMidiDevCombo();
    void UpdateComboMidiDev(MidiDevStruct& role, bool isInput);
    void ComboMidiDevChanged(MidiDevStruct& role, bool isInput);
    void closeDevice(bool isInput, int index);
    // Select a device for a role by name and handle it at once, as a choice in
    // the combo box would ("" chooses "( Disconnect )"). True when the role
    // then holds that device.
    bool selectDevice(MidiDevStruct& role, bool isInput, const juce::String& name);
    // The 500 ms poll (the timer calls it; tests call it directly).
    void poll();
    // Has the first poll selected the saved device names?
    bool isInitDone() const { return isInit; }

    // ---- Input (MIDI input thread, then message thread) ---------------------
    // Queue one message of an open input port. portId is the identity of the
    // open port that delivered it.
    void handleIncomingMidiMessage(uint64_t portId, const MidiPortInfo& source, const juce::MidiMessage& message);
    // Dispatch everything queued, each message by the rule of its own port.
    void handleAsyncUpdate() override;

    // ---- Seams --------------------------------------------------------------
    // Show an alert box (title, message). Default: an asynchronous warning box
    // with the button "OK".
    std::function<void(const juce::String& title, const juce::String& message)> showAlert;
    // Hand a pad event to the logic. Default: OpeRoot.
    std::function<void(u8 pad, u8 key, padstat_t stat)> padEvent;

    struct Impl;

private:
    void timerCallback() override;
    int roleNumber(const MidiDevStruct& role) const;
    // The role's combo box chose item id (0 none).
    void handleSelection(MidiDevStruct& role, bool isInput, int id);
    void clearRole(MidiDevStruct& role);
    void dispatchController(const juce::MidiMessage& message);
    void dispatchExternal(const juce::MidiMessage& message);

    // An input role that lost its port is a cut for what that port held:
    // the sources (InBit mask) to cut once no device lock is held.
    void cutLostInputs();
    void doUpdateDeviceList(bool isInput);
    void doHandleSelection(MidiDevStruct& role, bool isInput, int id);
    void doCloseDevice(bool isInput, int index);
    u8 pendingCut = 0;
    int deviceWork = 0;     // handleSelection / updateDeviceList under way

    std::unique_ptr<Impl> impl;
    MainComponent* owner;
    // The saved device names have been selected (first poll).
    bool isInit = false;

    JUCE_DECLARE_NON_COPYABLE(MidiDev)
};
