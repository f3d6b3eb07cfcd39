// The test instrument: two sine voices at the "Level" parameter, which its
// state keeps, and an editor with one slider.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Accepts every note and channel, so the one sound added serves all incoming MIDI.
struct AnyNote : public juce::SynthesiserSound
{
    bool appliesToNote(int) override { return true; }
    bool appliesToChannel(int) override { return true; }
};

class SineVoice : public juce::SynthesiserVoice
{
public:
    // Holds a reference to the processor's parameter; the level is read only in startNote, so a
    // note that is already sounding keeps its gain.
    explicit SineVoice(juce::AudioParameterFloat& levelParam) : level(levelParam) {}

    bool canPlaySound(juce::SynthesiserSound* s) override { return dynamic_cast<AnyNote*>(s) != nullptr; }
    void startNote(int note, float velocity, juce::SynthesiserSound*, int) override
    {
        angle = 0.0;
        tail = 0.0;
        gain = velocity * level.get();
        // Phase step in radians per sample, e.g. note 69 at 440 Hz and 44100 Hz gives about
        // 0.0627.
        delta = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz(note) / getSampleRate();
    }
    void stopNote(float, bool allowTailOff) override
    {
        // A tail-off starts the decay at full scale unless a decay is already running;
        // renderNextBlock ends the note later.
        if (allowTailOff)
        {
            if (tail == 0.0)
                tail = 1.0;
            return;
        }
        // Without a tail-off the voice is freed at once, and delta 0 keeps renderNextBlock silent.
        clearCurrentNote();
        delta = 0.0;
    }
    void pitchWheelMoved(int) override {}
    void controllerMoved(int, int) override {}
    void renderNextBlock(juce::AudioBuffer<float>& out, int start, int n) override
    {
        // delta 0 marks an idle voice.
        if (delta == 0.0)
            return;
        for (int i = start; i < start + n; ++i)
        {
            const double g = tail > 0.0 ? gain * tail : gain;
            const float v = (float) (std::sin(angle) * g);
            // The same sample is added to every output channel, so mono and stereo get the same
            // signal.
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.addSample(ch, i, v);
            angle += delta;
            if (tail > 0.0)
            {
                // A short release: well inside one block of 512 samples.
                tail *= 0.97;
                if (tail <= 0.005)
                {
                    // The remaining samples of the block are left untouched once the voice is
                    // freed.
                    clearCurrentNote();
                    delta = 0.0;
                    return;
                }
            }
        }
    }

private:
    juce::AudioParameterFloat& level;
    // tail is 0 while the note holds and between 0 and 1 while it decays.
    double angle = 0.0, delta = 0.0, gain = 0.0, tail = 0.0;
};

class FixtureEditor : public juce::AudioProcessorEditor
{
public:
    FixtureEditor(juce::AudioProcessor& p, juce::RangedAudioParameter& levelParam)
        : juce::AudioProcessorEditor(p), attachment(levelParam, levelSlider)
    {
        levelSlider.setSliderStyle(juce::Slider::LinearHorizontal);
        levelSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
        addAndMakeVisible(levelSlider);
        setSize(260, 90);
    }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::darkslateblue);
        g.setColour(juce::Colours::white);
        g.setFont(16.0f);
        g.drawText("Fixture Synth", 10, 8, getWidth() - 20, 24, juce::Justification::centredLeft);
    }
    void resized() override { levelSlider.setBounds(10, 50, getWidth() - 20, 28); }

private:
    juce::Slider levelSlider;
    // Declared after the slider, so the slider is constructed first and the attachment binds to a
    // constructed slider.
    juce::SliderParameterAttachment attachment;
};

class FixtureSynth : public juce::AudioProcessor
{
public:
    FixtureSynth()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        level = new juce::AudioParameterFloat(juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.5f);
        // addParameter hands the parameter to the processor, which owns it; level is kept only as
        // a pointer for reading and writing.
        addParameter(level);
        // Only two voices, so at most two notes sound at once.
        for (int i = 0; i < 2; ++i)
            synth.addVoice(new SineVoice(*level));
        synth.addSound(new AnyNote());
    }

    const juce::String getName() const override { return "ZeltoFixtureSynth"; }
    void prepareToPlay(double sampleRate, int) override { synth.setCurrentPlaybackSampleRate(sampleRate); }
    void releaseResources() override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        const auto out = layouts.getMainOutputChannelSet();
        // Only mono or stereo main outputs are accepted.
        return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // The voices add into the buffer, so it must be cleared first.
        buffer.clear();
        synth.renderNextBlock(buffer, midi, 0, buffer.getNumSamples());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new FixtureEditor(*this, *level); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& dest) override
    {
        juce::MemoryOutputStream out(dest, false);
        // The state is the name tag followed by the level as a float.
        out.writeString("ZeltoFixtureSynth");
        out.writeFloat(level->get());
    }
    void setStateInformation(const void* data, int size) override
    {
        // A negative size is clamped to zero; a stream without the tag or the 4 float bytes leaves
        // the level unchanged.
        juce::MemoryInputStream in(data, (size_t) juce::jmax(0, size), false);
        if (in.readString() == "ZeltoFixtureSynth" && in.getNumBytesRemaining() >= 4)
            *level = juce::jlimit(0.0f, 1.0f, in.readFloat());
    }

private:
    juce::AudioParameterFloat* level = nullptr;
    juce::Synthesiser synth;
};
} // namespace

// JUCE's plugin entry point creates the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FixtureSynth();
}
