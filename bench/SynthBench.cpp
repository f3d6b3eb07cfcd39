// One 512-sample block at 48 kHz with four voices sounding, against the
// block's real-time budget (512 / 48000 s = 10.67 ms).
#include "platform/AudioOut.h"
#include "platform/PlatformCommon.h"
#include <benchmark/benchmark.h>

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

void ReportBudget(benchmark::State& state)
{
    // Share of the block's real-time budget one block takes: elapsed time
    // over (iterations x budget).
    state.counters["budget_share"] = benchmark::Counter(
        (double) state.iterations() * kBudgetNs * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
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

    for (auto _ : state)
    {
        synth.getNextAudioBlock(info);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    ReportBudget(state);
}
BENCHMARK(BM_SynthBlockFourVoices);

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

    for (auto _ : state)
    {
        out.getNextAudioBlock(info);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    ReportBudget(state);
    deviceTargets = DeviceTargets();
}
BENCHMARK(BM_MixerBlockFourVoices);
