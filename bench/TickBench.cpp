// The cost of one tick of the playback clock against its 1 ms budget: four
// tracks starting six-note steps at once, sync on, the display following the
// playing block. The MIDI goes through the real output functions and device
// manager to ports that count and drop what they receive.
#include "logic/Logic.h"
#include "platform/MidiDev.h"
#include "platform/MidiPorts.h"
#include "platform/PlatformCommon.h"
#include "BenchSupport.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>

namespace
{
std::atomic<long> messagesSent { 0 };

class DropPort : public MidiOutPort
{
public:
    explicit DropPort(MidiPortInfo i) : portInfo(std::move(i)) {}
    void send(const juce::MidiMessage& m) override
    {
        benchmark::DoNotOptimize(m.getRawData());
        messagesSent.fetch_add(1, std::memory_order_relaxed);
    }
    MidiPortInfo info() const override { return portInfo; }

private:
    MidiPortInfo portInfo;
};

class DropBackend : public MidiPortBackend
{
public:
    std::vector<MidiPortInfo> inputs() override { return {}; }
    std::vector<MidiPortInfo> outputs() override
    {
        return { { "Ctrl Out", "Ctrl Out" }, { "Inst Out", "Inst Out" }, { "Sync Out", "Sync Out" } };
    }
    std::unique_ptr<MidiInPort> openInput(const MidiPortInfo&, MidiInSink*) override { return nullptr; }
    std::unique_ptr<MidiOutPort> openOutput(const MidiPortInfo& d) override { return std::make_unique<DropPort>(d); }
};

// Ports open, four tracks of four blocks whose every step holds six notes and
// lasts one tick (so every tick starts a step on every track), sync on,
// follow on.
struct TickRig
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MidiDev> dev;

    TickRig()
    {
        setMidiPortBackend(std::make_shared<DropBackend>());
        dev = std::make_unique<MidiDev>(nullptr);
        dev->poll();
        dev->selectDevice(dev->midiOutCtrl, false, "Ctrl Out");
        dev->selectDevice(dev->midiOutInst, false, "Inst Out");
        dev->selectDevice(dev->midiOutSync, false, "Sync Out");
        deviceTargets.midiDev = dev.get();

        LOGIC_LOCK;
        timebase = 24;
        mckMag = 1;                 // a MIDI clock on every tick
        isSyncEn = 1;
        actvTrk = 0;
        for (int t = 0; t < NUM_TRACKS; ++t)
        {
            td[t] = trackData_t { 5, 0, 0, 4, 255, 255, 0, 0, 0 };     // "1/32"
            beginStep[t] = 0;
            endStep[t] = 127;
            midiCh[t] = (u8) t;
            routingType[t] = 2;
            isFollow[t] = 1;
            for (int s = 0; s < MAX_STEPS; ++s)
            {
                // 24 x 1 / (3 x 8) = 1 tick
                stepData_t st { { (u8) (40 + s % 12), (u8) (44 + s % 12), (u8) (47 + s % 12), (u8) (52 + s % 12),
                                  (u8) (56 + s % 12), (u8) (59 + s % 12) },
                                100, 1, 3, 0, 1, 3, 0, 0 };
                sd[t][s] = st;
            }
        }
        isReqContinue = 1;
        isPlay = 1;
        TickProc();                 // the start tick
    }

    ~TickRig()
    {
        {
            LOGIC_LOCK;
            isPlay = 0;
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                StepNoteOff(t);
            TickProc();
        }
        deviceTargets = DeviceTargets();
        dev.reset();
        setMidiPortBackend(nullptr);
    }
};

void ReportMessages(benchmark::State& state, double perTick)
{
    state.counters["msgs/tick"] = perTick;
}
} // namespace

// Every tick: four tracks end six notes and start six new ones, a MIDI clock,
// the active track's display, a block change (follow) every 32 ticks and a
// Song Position at every wrap.
static void BM_TickFourTracksSixNotesEach(benchmark::State& state)
{
    TickRig rig;
    messagesSent = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TickProc());
    ReportMessages(state, (double) messagesSent.load() / (double) std::max<int64_t>(1, state.iterations()));
}
ZELTO_BENCHMARK(BM_TickFourTracksSixNotesEach);

// The single worst tick: on top of the above, every track is moved by hand
// to step 96 (a block change on every track while following), the active
// track's audition and six held keyboard notes are ended by the follow, and
// a Song Position summed over 96 steps goes out.
static void BM_WorstTick(benchmark::State& state)
{
    TickRig rig;
    isAllowStepP = 1;
    messagesSent = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            LOGIC_LOCK;
            for (int t = 0; t < NUM_TRACKS; ++t)
            {
                actvBlk[t] = 0;
                nextStep[t] = 96;
                isReqPosChg[t] = 1;
                isStepMoved[t] = 1;
            }
            isReqLocate = 1;
            PlayByStep(5);
            for (u8 k = 0; k < 6; ++k)
                PlayByKey(k, (u8) (60 + k), 1);
        }
        messagesSent = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(TickProc());
    }
    ReportMessages(state, (double) messagesSent.load());
}
ZELTO_BENCHMARK(BM_WorstTick);
