// The test synthesiser: four sine voices on JUCE's Synthesiser, fed from the
// queue that the note routing fills.
#include "platform/Synth.h"
#include "platform/PlatformCommon.h"
#include <cmath>

bool SineWaveVoice::canPlaySound(juce::SynthesiserSound* sound)
{
    return dynamic_cast<SineWaveSound*>(sound) != nullptr;
}

void SineWaveVoice::startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound*, int)
{
    currentAngle = 0.0;
    tailOff = 0.0;
    // The volume is read here only: a change affects the next notes.
    level = velocity * (double) synthOutLevel.load() * 0.01;

    const double sampleRate = getSampleRate();
    if (sampleRate <= 0.0)
    {
        // Not prepared yet: nothing to render the note at.
        angleDelta = 0.0;
        clearCurrentNote();
        return;
    }
    const double frequency = 440.0 * std::pow(2.0, (midiNoteNumber - 69) / 12.0);
    angleDelta = juce::MathConstants<double>::twoPi * frequency / sampleRate;
}

void SineWaveVoice::stopNote(float, bool allowTailOff)
{
    if (allowTailOff)
    {
        // A note already releasing keeps its envelope.
        if (tailOff == 0.0)
            tailOff = 1.0;
    }
    else
    {
        clearCurrentNote();
        angleDelta = 0.0;
    }
}

void SineWaveVoice::renderNextBlock(juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (angleDelta == 0.0)
        return;

    const int numChannels = outputBuffer.getNumChannels();
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        double value = std::sin(currentAngle) * level;
        if (tailOff > 0.0)
            value *= tailOff;
        const float sample = (float) value;
        for (int ch = 0; ch < numChannels; ++ch)
            outputBuffer.addSample(ch, i, sample);
        currentAngle += angleDelta;

        if (tailOff > 0.0)
        {
            tailOff *= 0.99;
            if (tailOff <= 0.005)
            {
                clearCurrentNote();
                angleDelta = 0.0;
                break;
            }
        }
    }
}

SynthAudioSource::SynthAudioSource()
{
    for (int i = 0; i < numVoices; ++i)
        synth.addVoice(new SineWaveVoice());
    synth.addSound(new SineWaveSound());
    // Room for a full queue plus the all-off messages, so blocks never allocate.
    blockMidi.ensureSize(64 * 1024);
    shiftedMidi.ensureSize(64 * 1024);
}

SynthAudioSource::~SynthAudioSource() = default;

void SynthAudioSource::prepareToPlay(int, double sampleRate)
{
    synth.setCurrentPlaybackSampleRate(sampleRate);
    // The device (re)starts: what was queued for the old stream is dropped, so
    // stop every voice too, or a note whose note-off was dropped would hang.
    synth.allNotesOff(0, false);
    midiCollector.clear();
}

void SynthAudioSource::releaseResources() {}

void SynthAudioSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();

    blockMidi.clear();
    midiCollector.drainTo(blockMidi, isReqAllSoundOff);

    // The synthesiser reads event times as positions in the whole buffer: the
    // block's first sample is startSample, and events before it would be
    // skipped (a lost note-off hangs), so move them there.
    const juce::MidiBuffer* midi = &blockMidi;
    if (bufferToFill.startSample != 0)
    {
        shiftedMidi.clear();
        shiftedMidi.addEvents(blockMidi, 0, -1, bufferToFill.startSample);
        midi = &shiftedMidi;
    }
    synth.renderNextBlock(*bufferToFill.buffer, *midi, bufferToFill.startSample, bufferToFill.numSamples);
}
