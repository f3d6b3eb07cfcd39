// One instrument plug-in slot. Hosting itself comes later; the slot already
// takes queued MIDI and the pending volume / program words, and renders
// silence while it holds no plug-in.
#pragma once

#include "platform/MidiQueue.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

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

    std::atomic<bool> isReqAllSoundOff { false };
    // 0 nothing pending, else 0x1000 + (channel << 8) + value.
    std::atomic<int> reqVolume { 0 };
    std::atomic<int> reqProgram { 0 };
    MidiQueue midiCollector;

    juce::String pluginFile, pluginFormat, pluginIndex, pluginName;
    int slotIndex = 0;

protected:
    std::atomic<bool> instanceLoaded { false };
};
