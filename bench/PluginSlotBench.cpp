// One 512-sample block at 48 kHz through a plug-in slot holding the test
// instrument with two notes sounding, against the block's real-time budget
// (512 / 48000 s = 10.67 ms).
#include "platform/PluginHost.h"
#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr double kBudgetNs = kBlock / kRate * 1e9;

juce::String FixturePath()
{
#ifdef ZELTO_FIXTURE_PLUGIN_BINARY_DIR
    return juce::File(ZELTO_FIXTURE_PLUGIN_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
#else
    return {};
#endif
}
} // namespace

static void BM_PluginSlotBlockTestInstrument(benchmark::State& state)
{
    const auto path = FixturePath();
    PluginHost slot;
    const juce::String info[4] = { path, "VST3", "0", "" };
    if (path.isNotEmpty())
        slot.InitPluginHost(info);
    if (!slot.hasInstance())
    {
        state.SkipWithError("the test instrument is not built or does not load");
        return;
    }
    slot.prepareToPlay(kBlock, kRate);
    juce::AudioBuffer<float> buffer(2, kBlock);
    const juce::AudioSourceChannelInfo block(&buffer, 0, kBlock);
    slot.midiCollector.add(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100));
    slot.midiCollector.add(juce::MidiMessage::noteOn(1, 67, (juce::uint8) 100));
    slot.getNextAudioBlock(block);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        slot.getNextAudioBlock(block);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start).count();
    // Share of the block's real-time budget one block takes, in percent.
    state.counters["budget_pct"] = state.iterations() > 0 ? 100.0 * ns / ((double) state.iterations() * kBudgetNs) : 0.0;
}
BENCHMARK(BM_PluginSlotBlockTestInstrument)->Unit(benchmark::kMicrosecond);
