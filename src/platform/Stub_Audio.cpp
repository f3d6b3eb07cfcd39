// Placeholder until the audio output and the test synthesiser are built.
#include "platform/AudioOut.h"

bool SineWaveVoice::canPlaySound(juce::SynthesiserSound* s) { return dynamic_cast<SineWaveSound*>(s) != nullptr; }
void SineWaveVoice::startNote(int, float, juce::SynthesiserSound*, int) {}
// The voice frees itself at once, whatever allowTailOff says, because startNote keeps no state and
// renderNextBlock adds nothing to the buffer.
void SineWaveVoice::stopNote(float, bool) { clearCurrentNote(); }
void SineWaveVoice::renderNextBlock(juce::AudioBuffer<float>&, int, int) {}

SynthAudioSource::SynthAudioSource() {}
SynthAudioSource::~SynthAudioSource() {}
void SynthAudioSource::prepareToPlay(int, double) {}
void SynthAudioSource::releaseResources() {}
// Clearing the active region sends the device silence instead of whatever the buffer already held.
void SynthAudioSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) { info.clearActiveBufferRegion(); }

AudioOut::AudioOut() {}
// The audio callbacks are stopped here, before the object's members go.
AudioOut::~AudioOut() { shutdownAudio(); }
void AudioOut::prepareToPlay(int, double) {}
void AudioOut::releaseResources() {}
void AudioOut::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) { info.clearActiveBufferRegion(); }
void AudioOut::ShowDeviceSetting() {}
// Every slot and field answers an empty string.
juce::String AudioOut::GetPluginInfo(int, int) { return {}; }
