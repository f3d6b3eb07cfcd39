// One instrument plug-in slot. Loading plug-ins comes later; the slot already
// holds an instance when one is installed, takes queued MIDI and the pending
// volume / program words into it at the start of each block, and renders
// silence while it holds no plug-in.
#pragma once

#include "platform/MidiQueue.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>
#include <mutex>

class PluginHost : public juce::AudioSource
{
public:
    PluginHost();
    ~PluginHost() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill) override;

    // Does the slot hold a plug-in instance?
    bool hasInstance() const { return instanceLoaded.load(); }

    // Put a prepared instance into the slot (or none) and hand back the one it
    // held, which the caller releases outside the audio thread. Message thread.
    std::unique_ptr<juce::AudioProcessor> swapInstance(std::unique_ptr<juce::AudioProcessor> newInstance);
    // The instance's state in JUCE's base-64 form; "" without an instance.
    juce::String getStateText();

    std::atomic<bool> isReqAllSoundOff { false };
    // 0 nothing pending, else 0x1000 + (channel << 8) + value.
    std::atomic<int> reqVolume { 0 };
    std::atomic<int> reqProgram { 0 };
    MidiQueue midiCollector;

    juce::String pluginFile, pluginFormat, pluginIndex, pluginName;
    int slotIndex = 0;
    // The audio output's device manager (sample rate and block size at load).
    juce::AudioDeviceManager* deviceManager = nullptr;

protected:
    // Guards instance between the audio thread and loading / unloading.
    std::mutex instanceLock;
    std::unique_ptr<juce::AudioProcessor> instance;
    std::atomic<bool> instanceLoaded { false };

private:
    // The block's MIDI, kept between blocks so the audio thread does not allocate.
    juce::MidiBuffer blockMidi;
};
