// The test synthesiser: four sine voices.
#pragma once

#include "platform/MidiQueue.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

struct SineWaveSound : public juce::SynthesiserSound
{
    bool appliesToNote(int) override { return true; }
    bool appliesToChannel(int) override { return true; }
};

class SineWaveVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound(juce::SynthesiserSound* sound) override;
    void startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote(float velocity, bool allowTailOff) override;
    void pitchWheelMoved(int) override {}
    void controllerMoved(int, int) override {}
    void renderNextBlock(juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Phase (radians), phase step per sample (0: silent), amplitude, and the
    // release envelope (0 while held, falling from 1 after release).
    double currentAngle = 0.0, angleDelta = 0.0, level = 0.0, tailOff = 0.0;
};

class SynthAudioSource : public juce::AudioSource
{
public:
    SynthAudioSource();
    ~SynthAudioSource() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill) override;

    // Request: All Notes Off and All Sound Off on every channel in the next block.
    std::atomic<bool> isReqAllSoundOff { false };
    juce::Synthesiser synth;
    // The queued MIDI (time stamp: the first sample of the next block).
    MidiQueue midiCollector;

    static constexpr int numVoices = 4;

private:
    // The block's MIDI, kept between blocks so the audio thread does not allocate.
    juce::MidiBuffer blockMidi, shiftedMidi;
};
