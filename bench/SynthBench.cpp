// One 512-sample block at 48 kHz with four voices sounding, against the
// block's real-time budget (512 / 48000 s = 10.67 ms).
#include "platform/AudioOut.h"
#include "platform/PlatformCommon.h"
#include "BenchSupport.h"
#include <algorithm>
#include <chrono>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr double kBudgetNs = kBlock / kRate * 1e9;

void StartFourNotes(SynthAudioSource& synth)
{
    for (int n : { 60, 64, 67, 71 })
        synth.midiCollector.add(juce::MidiMessage::noteOn(1, n, (juce::uint8) 100));
}

// Share of the block's real-time budget one block takes, in percent: the
// time the loop took over (iterations x budget).
class BudgetShare
{
public:
    BudgetShare() : start(std::chrono::steady_clock::now()) {}
    void report(benchmark::State& state) const
    {
        const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
        const double iterations = (double) std::max<benchmark::IterationCount>(1, state.iterations());
        state.counters["budget_pct"] = 100.0 * ns / (iterations * kBudgetNs);
    }

private:
    std::chrono::steady_clock::time_point start;
};
} // namespace

static void BM_SynthBlockFourVoices(benchmark::State& state)
{
    synthOutLevel = 20;
    SynthAudioSource synth;
    synth.prepareToPlay(kBlock, kRate);
    juce::AudioBuffer<float> buffer(2, kBlock);
    const juce::AudioSourceChannelInfo info(&buffer, 0, kBlock);
    StartFourNotes(synth);
    synth.getNextAudioBlock(info);

    const BudgetShare budget;
    for (auto _ : state)
    {
        synth.getNextAudioBlock(info);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    budget.report(state);
}
ZELTO_BENCHMARK(BM_SynthBlockFourVoices);

// The same through the audio output's mixer (the synthesiser and four empty
// slots), as the device callback runs it.
static void BM_MixerBlockFourVoices(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    synthOutLevel = 20;
    AudioOut out;
    out.shutdownAudio();
    out.prepareToPlay(kBlock, kRate);
    juce::AudioBuffer<float> buffer(2, kBlock);
    const juce::AudioSourceChannelInfo info(&buffer, 0, kBlock);
    StartFourNotes(out.synth);
    out.getNextAudioBlock(info);

    const BudgetShare budget;
    for (auto _ : state)
    {
        out.getNextAudioBlock(info);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    budget.report(state);
    deviceTargets = DeviceTargets();
}
ZELTO_BENCHMARK(BM_MixerBlockFourVoices);
