// The audio output: the test synthesiser and the four plug-in slots summed
// by a mixer on one stereo output device.
#pragma once

#include "platform/Synth.h"
#include "platform/PluginHost.h"
#include <juce_audio_utils/juce_audio_utils.h>

class AudioOut : public juce::AudioAppComponent
{
public:
    AudioOut();
    ~AudioOut() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill) override;

    void ShowDeviceSetting();
    juce::String GetPluginInfo(int slot, int field);

    std::unique_ptr<juce::XmlElement> savedState;
    PluginHost pluginHost[4];
    SynthAudioSource synth;
    juce::MixerAudioSource mixer;
};
