// Cost of the MIDI paths that run on the timer, input and audio threads.
#include "platform/MidiDev.h"
#include "platform/MidiQueue.h"
#include "platform/PlatformCommon.h"
#include "logic/Logic.h"
#include "BenchSupport.h"

namespace
{
struct MidiSetup
{
    MidiSetup()
    {
        midi = std::make_shared<VirtualMidiBackend>();
        midi->addOutput("Out");
        midi->addInput("In");
        setMidiPortBackend(midi);
        dev = std::make_unique<MidiDev>(nullptr);
        dev->padEvent = [](u8, u8, padstat_t) {};
        dev->poll();
        dev->selectDevice(dev->midiOutCtrl, false, "Out");
        dev->selectDevice(dev->midiInCtrl, true, "In");
        deviceTargets.midiDev = dev.get();
    }
    ~MidiSetup()
    {
        deviceTargets = DeviceTargets();
        dev.reset();
        setMidiPortBackend(nullptr);
    }
    std::shared_ptr<VirtualMidiBackend> midi;
    std::unique_ptr<MidiDev> dev;
};
} // namespace

// A controller send from the tick thread: the port copied under the short
// lock, the message handed to the port (the virtual port records it).
static void BM_SendToCtrl(benchmark::State& state)
{
    MidiSetup s;
    const juce::MidiMessage m(0x90, 11, 5);
    int n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.dev->sendToMidiOutCtrl(m));
        if (++n == 10000)
        {
            state.PauseTiming();
            s.midi->clearSent();
            n = 0;
            state.ResumeTiming();
        }
    }
}
ZELTO_BENCHMARK(BM_SendToCtrl);

// The input thread's work for one message, and the dispatch of a batch of
// 64 controller messages on the message thread.
static void BM_InputQueueAndDispatch64(benchmark::State& state)
{
    MidiSetup s;
    midiCtrlType = 4;
    const juce::MidiMessage m(0x90, 10, 127);
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
            s.midi->inject("In", m);
        s.dev->handleAsyncUpdate();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
ZELTO_BENCHMARK(BM_InputQueueAndDispatch64);

// One audio block's worth of queue traffic: 16 messages in, drained at sample 0.
static void BM_MidiQueueBlock(benchmark::State& state)
{
    MidiQueue q;
    juce::MidiBuffer buffer;
    const juce::MidiMessage m(0x90, 60, 100);
    for (auto _ : state)
    {
        for (int i = 0; i < 16; ++i)
            q.add(m);
        buffer.clear();
        q.drainTo(buffer);
        benchmark::DoNotOptimize(buffer.getNumEvents());
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
ZELTO_BENCHMARK(BM_MidiQueueBlock);
