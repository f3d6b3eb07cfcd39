// The cost of one script run, through the whole script component (a fresh
// engine, the prelude, the script, the closing statement, the log), for an
// everyday script (the sample answering a playback event) and a busy one
// (some 10^5 loop iterations), each against the framework's own interpreter
// doing the same work bare (the same prelude, script, closing statement and
// natives, in one process); the parts of an everyday run; and the cost of
// raising an event, which the tick thread does under the logic lock.
#include "logic/Logic.h"
#include "script/DukBridge.h"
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

const char* const BUSY_SCRIPT =
    "var sum = 0;\n"
    "for (var i = 0; i < 100000; i++)\n"
    "    sum = (sum + i * 7) % 1000003;\n"
    "zelto.staticInt = sum;\n";

// A whole run of code for an event through the component.
void RunThroughTheComponent(benchmark::State& state, const char* code, int type, int msg)
{
    UseScratchFolder();
    InitLogic();
    JavaScript js("Zelto.js");
    js.codeDocument.replaceAllContent(code);
    for (auto _ : state)
    {
        js.eventType = type;
        js.eventMsg = msg;
        js.runScript();
    }
    js.logEditor.clear();
}

// The framework's interpreter doing the run's work bare: a fresh engine with
// the same native object, the prelude, the code and the closing statement.
void RunInTheFrameworksEngine(benchmark::State& state, const char* code, int type, int msg)
{
    UseScratchFolder();
    InitLogic();
    JavaScript js("Zelto.js");
    js.eventType = type;
    js.eventMsg = msg;
    const juce::String prelude = JavaScript::Prelude(), text = code;
    for (auto _ : state)
    {
        juce::JavascriptEngine engine;
        engine.maximumExecutionTime = juce::RelativeTime::seconds(1.0);
        engine.registerNativeObject("zelto", new JavaScript::ZeltoClass(&js));
        engine.execute(prelude);
        const auto result = engine.execute(text);
        engine.execute(JavaScript::CLOSING_STATEMENT);
        benchmark::DoNotOptimize(result.wasOk());
    }
    js.logEditor.clear();
}

void BM_ScriptEverydayRun(benchmark::State& state) { RunThroughTheComponent(state, defaultCode, E_PLAYBACK, 1); }
ZELTO_BENCHMARK(BM_ScriptEverydayRun)->Unit(benchmark::kMicrosecond);
void BM_ScriptEverydayFrameworkBare(benchmark::State& state) { RunInTheFrameworksEngine(state, defaultCode, E_PLAYBACK, 1); }
ZELTO_BENCHMARK(BM_ScriptEverydayFrameworkBare)->Unit(benchmark::kMicrosecond);
void BM_ScriptBusyRun(benchmark::State& state) { RunThroughTheComponent(state, BUSY_SCRIPT, E_TESTRUN, 0); }
ZELTO_BENCHMARK(BM_ScriptBusyRun)->Unit(benchmark::kMillisecond);
void BM_ScriptBusyFrameworkBare(benchmark::State& state) { RunInTheFrameworksEngine(state, BUSY_SCRIPT, E_TESTRUN, 0); }
ZELTO_BENCHMARK(BM_ScriptBusyFrameworkBare)->Unit(benchmark::kMillisecond);

// Where an everyday run's time goes, step by step: 0 a fresh engine and its
// destruction, 1 with the native object registered, 2 and the prelude run,
// 3 and the sample script and the closing statement run.
void BM_ScriptEverydayParts(benchmark::State& state)
{
    UseScratchFolder();
    InitLogic();
    JavaScript js("Zelto.js");
    js.eventType = E_PLAYBACK;
    js.eventMsg = 1;
    const juce::String prelude = JavaScript::Prelude(), code = defaultCode;
    const auto upTo = state.range(0);
    for (auto _ : state)
    {
        DukEngine engine;
        if (upTo >= 1)
            engine.registerNativeObject("zelto", new JavaScript::ZeltoClass(&js));
        if (upTo >= 2)
            engine.execute(prelude, "prelude", 1.0);
        if (upTo >= 3)
        {
            engine.execute(code, "Zelto.js", 1.0);
            engine.execute(JavaScript::CLOSING_STATEMENT, "closing", 1.0);
        }
    }
    js.logEditor.clear();
}
ZELTO_BENCHMARK(BM_ScriptEverydayParts)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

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

// A run that keeps a structure and makes garbage only the collector frees
// until the time limit ends it: its time, which collections near the memory
// cap must not take past the limit and its hard stop (0.1 s of the
// thread's work past the limit).
// Arguments: the structure (0 a list built at its tail, 1 a tree, 2 a ring,
// 3 a list built at its head) and its nodes (0: as many as the memory takes,
// for the tree 131071).
void BM_ScriptGarbageBesideADeepStructure(benchmark::State& state)
{
    UseScratchFolder();
    InitLogic();
    JavaScript js("Zelto.js");
    const int nodes = (int) state.range(1);
    const juce::String grow = nodes > 0 ? "for (var i = 0; i < " + juce::String(nodes) + "; i++) "
                                        : juce::String("try { for (;;) ");
    const juce::String grown = nodes > 0 ? "" : " } catch (e) {}";
    juce::String code;
    switch (state.range(0))
    {
        case 1:
            code = "function t(d) { return d ? { l: t(d - 1), r: t(d - 1) } : { l: null }; }\n"
                   "var n = 1, d = 0; while (n * 2 <= " + juce::String(nodes > 0 ? nodes : 150000) + ") { n *= 2; d++; }\n"
                   "var head; try { head = t(d); } catch (e) {}\n";
            break;
        case 3: code = "var head = null;\n" + grow + "{ head = { next: head }; }" + grown + "\n"; break;
        default:
            code = "var head = { next: null }, tail = head;\n" + grow + "{ tail.next = { next: null }; tail = tail.next; }"
                   + grown + "\n" + (state.range(0) == 2 ? "tail.next = head;\n" : "");
            break;
    }
    code << "for (;;) { try { var g = { a: [1, 2] }; g.me = g; } catch (e) {} }\n";
    js.codeDocument.replaceAllContent(code);
    for (auto _ : state)
    {
        js.eventType = E_TESTRUN;
        js.runScript();
    }
    js.logEditor.clear();
}
ZELTO_BENCHMARK(BM_ScriptGarbageBesideADeepStructure)
    ->ArgsProduct({ { 0, 1, 2, 3 }, { 1000, 10000, 100000, 0 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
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
