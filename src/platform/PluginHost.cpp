#include "platform/PluginHost.h"

PluginHost::PluginHost()
{
    blockMidi.ensureSize(64 * 1024);
}

PluginHost::~PluginHost()
{
    if (auto old = swapInstance(nullptr))
        old->releaseResources();
}

std::unique_ptr<juce::AudioProcessor> PluginHost::swapInstance(std::unique_ptr<juce::AudioProcessor> newInstance)
{
    std::lock_guard<std::mutex> g(instanceLock);
    std::swap(instance, newInstance);
    instanceLoaded.store(instance != nullptr);
    return newInstance;
}

juce::String PluginHost::getStateText()
{
    // Asked on the message thread, which alone installs and removes instances.
    if (instance == nullptr)
        return {};
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    return state.toBase64Encoding();
}

void PluginHost::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    midiCollector.clear();
    std::lock_guard<std::mutex> g(instanceLock);
    if (instance != nullptr)
        instance->prepareToPlay(sampleRate, samplesPerBlockExpected);
}

void PluginHost::releaseResources()
{
    std::lock_guard<std::mutex> g(instanceLock);
    if (instance != nullptr)
        instance->releaseResources();
}

void PluginHost::getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill)
{
    std::lock_guard<std::mutex> g(instanceLock);
    bufferToFill.clearActiveBufferRegion();
    // An empty slot renders silence; its requests stay pending for the
    // plug-in loaded next.
    if (instance == nullptr)
        return;

    // Everything at sample 0: pending volume, pending program, the queued
    // messages in order, then the all-off request. Each request is taken with
    // an exchange so one written while the block is built is never lost.
    blockMidi.clear();
    if (const int v = reqVolume.exchange(0))
        blockMidi.addEvent(juce::MidiMessage::controllerEvent(((v >> 8) & 15) + 1, 7, v & 127), 0);
    if (const int p = reqProgram.exchange(0))
        blockMidi.addEvent(juce::MidiMessage::programChange(((p >> 8) & 15) + 1, p & 127), 0);
    midiCollector.drainTo(blockMidi);
    if (isReqAllSoundOff.exchange(false))
    {
        for (int ch = 1; ch <= 16; ++ch)
        {
            blockMidi.addEvent(juce::MidiMessage::allNotesOff(ch), 0);
            blockMidi.addEvent(juce::MidiMessage::allSoundOff(ch), 0);
        }
    }

    juce::AudioBuffer<float> region(bufferToFill.buffer->getArrayOfWritePointers(),
                                    bufferToFill.buffer->getNumChannels(),
                                    bufferToFill.startSample, bufferToFill.numSamples);
    instance->processBlock(region, blockMidi);
}
