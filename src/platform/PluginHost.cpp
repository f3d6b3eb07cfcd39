#include "platform/PluginHost.h"

PluginHost::PluginHost() = default;
PluginHost::~PluginHost() = default;

void PluginHost::prepareToPlay(int, double) {}
void PluginHost::releaseResources() {}

void PluginHost::getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill)
{
    // An empty slot renders silence and takes nothing out of its queue.
    bufferToFill.clearActiveBufferRegion();
    if (!hasInstance())
        isReqAllSoundOff.store(false);
}
