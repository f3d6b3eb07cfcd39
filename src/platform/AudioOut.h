// The audio output: the test synthesiser and the four plug-in slots summed
// by a mixer on one stereo output device.
#pragma once

#include "platform/Synth.h"
#include "platform/PluginHost.h"
#include <juce_audio_utils/juce_audio_utils.h>
#include <atomic>
#include <functional>

class AudioOut : public juce::AudioAppComponent
{
public:
    AudioOut();
    ~AudioOut() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill) override;

    // Opens the audio device dialog (message thread).
    void ShowDeviceSetting();
    // One fact about plug-in slot 0..3 (PluginHost::getInfo); "" for any
    // other slot.
    juce::String GetPluginInfo(int slot, int field);

    // Is an audio device open? (Without one the program runs on, silent.)
    bool isDeviceOpen() { return deviceManager.getCurrentAudioDevice() != nullptr; }

    // A tap on the mixer output: blocks rendered so far, and the highest
    // sample magnitude since the last call of takeOutputPeak.
    int64_t getBlocksRendered() const { return blocksRendered.load(); }
    float takeOutputPeak() { return outputPeak.exchange(0.0f); }

    // The kinds of audio device an output made from now on may open: unless
    // set, every kind the system offers. (Tests offer only JACK, which finds
    // no server but one a test started itself.)
    static std::function<void(juce::OwnedArray<juce::AudioIODeviceType>&)> deviceTypes;

    std::unique_ptr<juce::XmlElement> savedState;
    PluginHost pluginHost[4];
    SynthAudioSource synth;
    juce::MixerAudioSource mixer;

private:
    // The open device dialog, if any.
    juce::Component::SafePointer<juce::DialogWindow> deviceDialog;
    std::atomic<int64_t> blocksRendered { 0 };
    std::atomic<float> outputPeak { 0.0f };
};
