// The cost of one script run (the sample script answering a playback event:
// a fresh engine, the prelude, the script, the closing statement, on its own
// large-stack thread) and of raising an event, which the tick thread does
// under the logic lock.
#include "logic/Logic.h"
#include "script/JavaScript.h"
#include "shared/DefaultCode.h"
#include "BenchSupport.h"

namespace
{
// The script file goes to a scratch folder, never the user's own.
void UseScratchFolder()
{
    seams().settingsFolder = [] {
        return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("zelto-bench");
    };
}

void BM_ScriptRunOfTheSample(benchmark::State& state)
{
    UseScratchFolder();
    InitLogic();
    JavaScript js("Zelto.js");
    js.codeDocument.replaceAllContent(defaultCode);
    for (auto _ : state)
    {
        js.eventType = E_PLAYBACK;
        js.eventMsg = 1;
        js.runScript();
    }
    js.logEditor.clear();
}
ZELTO_BENCHMARK(BM_ScriptRunOfTheSample)->Unit(benchmark::kMicrosecond);

void BM_ScriptRaiseEvent(benchmark::State& state)
{
    UseScratchFolder();
    JavaScript js("Zelto.js");
    regEvents = E_STARTUP | E_TESTRUN | E_PLAYPOS1;
    int i = 0;
    for (auto _ : state)
    {
        LOGIC_LOCK;
        RaiseScriptEvent(E_PLAYPOS1, ++i & 127);
    }
    regEvents = E_STARTUP | E_TESTRUN;
}
ZELTO_BENCHMARK(BM_ScriptRaiseEvent);
} // namespace
