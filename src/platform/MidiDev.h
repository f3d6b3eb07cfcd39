// The MIDI device manager: five port roles, the device lists, the 500 ms
// poll, the combo boxes and the send operations.
#pragma once

#include "platform/MidiPorts.h"
#include "platform/PlatformCommon.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <mutex>
#include <vector>

class MidiDev : public juce::Component,
                private juce::Timer,
                private juce::AsyncUpdater,
                public MidiInSink
{
public:
    // owner may be null (tests).
    explicit MidiDev(MainComponent* owner);
    ~MidiDev() override;

    struct MidiDevStruct
    {
        juce::String name;
        int index = -1;
        juce::ComboBox combo;
        std::vector<juce::String> deviceNames;
    };

    MidiDevStruct midiInCtrl, midiInExtKb, midiOutCtrl, midiOutInst, midiOutSync;

    // Sends at once on the role's open port; false when the role has none.
    // Any thread.
    bool sendToMidiOutCtrl(const juce::MidiMessage& message);
    bool sendToMidiOutInst(const juce::MidiMessage& message);
    bool sendToMidiOutSync(const juce::MidiMessage& message);
    // Is a sync / instrument port selected?
    bool hasSyncPort() const;
    bool hasInstPort() const;
    // All Sound Off and All Notes Off on every channel of the instrument port.
    void AllSoundOffInst();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Device handling (message thread).
    void updateDeviceList(bool isInput);
    void InitMidiDevCombo();
    void ComboMidiDevChanged(MidiDevStruct& role, bool isInput);
    void closeDevice(bool isInput, int index);
    // Select a device for a role by name and handle it at once, as the combo
    // box would (name "" disconnects). Returns true when the role holds it.
    bool selectDevice(MidiDevStruct& role, bool isInput, const juce::String& name);
    // The poll, callable from tests.
    void poll();

    // MidiInSink: the MIDI input thread.
    void portMessage(const MidiPortInfo& source, const juce::MidiMessage& message) override;
    // The dispatch of queued input on the message thread (callable from tests).
    void handleAsyncUpdate() override;

    struct Impl;
private:
    void timerCallback() override;
    std::unique_ptr<Impl> impl;
    MainComponent* owner;
};
