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

// ---------------------------------------------------------------------------
// The log pane on the message thread.
namespace
{
// Paint the component once into an image, as its window's first paint does.
void PaintOnce(JavaScript& js)
{
    juce::Image image(juce::Image::ARGB, js.getWidth(), js.getHeight(), true);
    juce::Graphics g(image);
    js.paint(g);
}

juce::String DigitsOf(int n)
{
    return juce::String::repeatedString("0123456789", n / 10 + 1).substring(0, n);
}

// One run that logs 100 short lines; the counter gives the cost of one
// zelto.log. Argument: 0 the component was never shown, 1 it was painted.
void BM_ScriptLogShortLines(benchmark::State& state)
{
    UseScratchFolder();
    InitLogic();
    JavaScript js("Zelto.js");
    if (state.range(0) == 1)
        PaintOnce(js);
    js.codeDocument.replaceAllContent("zelto.log(); for (var i = 0; i < 100; ++i) zelto.log('line number ' + i);");
    for (auto _ : state)
    {
        js.eventType = E_TESTRUN;
        js.runScript();
    }
    state.counters["per_log"] = benchmark::Counter((double) state.iterations() * 100,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    js.logEditor.clear();
}
ZELTO_BENCHMARK(BM_ScriptLogShortLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One line of a single word of n characters into an empty pane.
void BM_ScriptLogLongWord(benchmark::State& state)
{
    UseScratchFolder();
    JavaScript js("Zelto.js");
    const juce::String line = DigitsOf((int) state.range(0)) + "\r\n";
    for (auto _ : state)
    {
        js.logEditor.clear();
        js.AppendLog(line);
    }
    js.logEditor.clear();
}
ZELTO_BENCHMARK(BM_ScriptLogLongWord)->Arg(10240)->Arg(40960)->Arg(655360)->Unit(benchmark::kMillisecond);

// One 40-character line added to a pane that already holds about n
// characters (refilled to n every 50 lines); past the pane's limit the oldest
// lines go, so the cost stays that of a full pane.
void BM_ScriptLogLineAtPaneSize(benchmark::State& state)
{
    UseScratchFolder();
    JavaScript js("Zelto.js");
    const juce::String fill =
        juce::String::repeatedString("a line already in the pane, of 40 chars\n", (int) state.range(0) / 40);
    const juce::String line = "one more line of forty characters here\r\n";
    int added = 0;
    for (auto _ : state)
    {
        if (added++ % 50 == 0)
        {
            state.PauseTiming();
            js.logEditor.setText(fill);
            state.ResumeTiming();
        }
        js.AppendLog(line);
    }
    state.counters["pane_chars"] = (double) js.logEditor.getTotalNumChars();
    js.logEditor.clear();
}
ZELTO_BENCHMARK(BM_ScriptLogLineAtPaneSize)
    ->Arg(1000)->Arg(6000)->Arg(12000)->Arg(18000)->Arg(19960)->Arg(40000)
    ->Unit(benchmark::kMicrosecond);
} // namespace
