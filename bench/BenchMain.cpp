// Benchmark entry: JUCE initialised once (components need a message manager),
// and the clean state every benchmark starts from.
#include "BenchSupport.h"
#include "logic/Logic.h"
#include "platform/MidiPorts.h"
#include "platform/PlatformCommon.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstring>

namespace
{
// The settings globals a benchmark may change, kept as loaded.
#define ZELTO_BENCH_SETTINGS(X) \
    X(timebase) X(timebaseXp) X(bpm) X(syncOffset) X(isSyncEn) X(midiCtrlType) X(dispBright) X(isUseCLP) \
    X(dispColorLP) X(dispColorPC) X(progctrlOutSel) X(progctrlIntervalEn) X(progctrlIntervalSE) \
    X(progctrlIntervalRT) X(isQuickCmd) X(isAllowStepP) X(isOneNoteLimit) X(scaleType) X(rootTone) X(routingType)

struct LoadedSettings
{
#define ZELTO_KEEP_FIELD(v) std::remove_reference_t<decltype(v)> v##_;
    ZELTO_BENCH_SETTINGS(ZELTO_KEEP_FIELD)
#undef ZELTO_KEEP_FIELD
    u32 synthLevel;
};
LoadedSettings loaded;
} // namespace

void KeepLoadedSettings()
{
#define ZELTO_KEEP(v) std::memcpy(&loaded.v##_, &v, sizeof(v));
    ZELTO_BENCH_SETTINGS(ZELTO_KEEP)
#undef ZELTO_KEEP
    loaded.synthLevel = synthOutLevel.load();
}

void CleanLogic(const benchmark::State&)
{
    deviceTargets = DeviceTargets();
    setMidiPortBackend(nullptr);
    ResetSeams();
#define ZELTO_RESTORE(v) std::memcpy(&v, &loaded.v##_, sizeof(v));
    ZELTO_BENCH_SETTINGS(ZELTO_RESTORE)
#undef ZELTO_RESTORE
    synthOutLevel = loaded.synthLevel;
    isTimerStart = false;
    isAutoResume = 0;       // the default sequence, never a file
    InitLogic();
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    KeepLoadedSettings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
