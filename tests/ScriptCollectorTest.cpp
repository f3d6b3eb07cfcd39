// The engine's garbage collector within a run's limits: a long chain of
// objects costs each collection work in proportion to its length, a request
// the collector made room for is no limit reached, and a collection that
// starts at the deepest point a script can reach stays on the thread's stack.
#include "ScriptTestSupport.h"
#include "script/DukBridge.h"
#include <duktape.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <algorithm>
#include <cstdio>

namespace
{
// A time limit that only a collection costing the square of a chain's length
// reaches (a run here takes a few seconds in the sanitizer build).
constexpr double GENEROUS_SECONDS = 60.0;

// A list built by appending at its tail: each node is younger than the one
// that holds it, the order in which marking it deeply costs most.
juce::String TailBuiltList(int nodes)
{
    return "var head = { next: null }, tail = head;\n"
           "for (var i = 0; i < " + juce::String(nodes) + "; i++) { tail.next = { next: null }; tail = tail.next; }\n";
}
} // namespace

// A list of 190,000 nodes kept while garbage that only the collector frees
// (objects that hold themselves) fills the memory again and again: every
// collection marks the whole list.
TEST(ScriptCollector, LongListKeptWhileGarbageIsCollectedEndsWithinTheLimit)
{
    ScriptRig rig;
    rig.js->maximumExecutionTime = GENEROUS_SECONDS;
    rig.exec(TailBuiltList(190000)
             + "for (var k = 0; k < 120000; k++) { var g = { n: k }; g.me = g; }\n"
               "var n = 0; for (var p = head; p; p = p.next) n++;\n"
               "zelto.log('nodes ' + n);\n");
    EXPECT_EQ(rig.log(), "nodes 190001\n");
    EXPECT_FALSE(rig.js->lastRunHitLimit);
}

// A script that keeps a 30,000-node list and makes 100,000 short-lived
// functions (garbage only the collector frees) reaches the memory cap, where
// the engine collects and gets what it asked for: nothing went wrong, and
// the script runs on.
TEST(ScriptCollector, RequestGrantedAfterACollectionIsNoLimitReached)
{
    ScriptRig rig;
    rig.js->maximumExecutionTime = GENEROUS_SECONDS;
    const juce::String code = "zelto.regEvents = E_PLAYBACK;\n" + TailBuiltList(30000)
                              + "var made = 0;\n"
                                "for (var k = 0; k < 100000; k++) { var f = function() { return k; }; made++; }\n"
                                "zelto.log('made ' + made);\n";
    rig.exec(code);
    EXPECT_EQ(rig.log(), "made 100000\n");
    EXPECT_FALSE(rig.js->lastRunHitLimit);

    // Through the events: the script keeps its events.
    rig.js->RaiseEvent(E_PLAYBACK, 1);
    EXPECT_EQ(rig.drain(), 1);
    EXPECT_EQ(rig.log(), "made 100000\nmade 100000\n");
    EXPECT_EQ(regEvents.load(), (u32) (E_STARTUP | E_TESTRUN | E_PLAYBACK));
}

namespace
{
// A collection that starts at the deepest point of a script's recursion
// through the engine's C code, on a thread of its own with a stack of
// `stackBytes`: how much of the stack the run left unused (the stack is
// painted before, and the lowest byte changed found after).
struct StackUse
{
    size_t stackBytes;
    size_t lowestUnused = 0;    // bytes above the stack's end never touched
    juce::String error;
};

constexpr unsigned char PAINT = 0xA7;
// Left unpainted at the end of the stack (the guard and what the thread's
// start needs).
constexpr size_t UNPAINTED = 16 << 10;

__attribute__((no_sanitize("address"), noinline)) void PaintStack(volatile unsigned char* from, volatile unsigned char* to)
{
    for (volatile unsigned char* p = from; p < to; ++p)
        *p = PAINT;
}

__attribute__((no_sanitize("address"), noinline)) size_t Untouched(const volatile unsigned char* from,
                                                                    const volatile unsigned char* to)
{
    const volatile unsigned char* p = from;
    while (p < to && *p == PAINT)
        ++p;
    return (size_t) (p - from);
}

// Ways a script recurses through the engine's C code: a native calling the
// script's function, a getter, eval, JSON's toJSON, a sort's comparator.
const char* const RECURSIONS[] = {
    "[n].map(function(x) { return down(x + 1); })[0]",
    "({ get v() { return down(n + 1); } }).v",
    "eval('down(n + 1)')",
    "JSON.stringify({ toJSON: function() { return down(n + 1); } })",
    "[2, 1].sort(function() { return down(n + 1); })",
};

void* MeasureOnThisThread(void* arg)
{
    auto& use = *static_cast<StackUse*>(arg);
    pthread_attr_t attr;
    void* lowest = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &lowest, &size);
    pthread_attr_destroy(&attr);
    auto* low = static_cast<unsigned char*>(lowest) + UNPAINTED;
    auto* here = static_cast<unsigned char*>(__builtin_frame_address(0)) - (64 << 10);
    use.lowestUnused = size;
    for (const char* recursion : RECURSIONS)
    {
        PaintStack(low, here);
        {
            // A list longer than the collector marks in one go, then
            // recursion until a limit of the engine ends it; at the deepest
            // level the script fills the memory with garbage that holds long
            // texts (made without a call, which the limit would refuse there),
            // so that collections start there and mark the list.
            DukEngine engine;
            const auto outcome = engine.execute(
                TailBuiltList(DUK_USE_MARK_AND_SWEEP_RECLIMIT * 3)
                    + "var deepest = 0, big = 'x'.repeat(1 << 20);\n"
                      "function churn() { for (var k = 0; k < 40; k++) { var g = { t: big + k }; g.me = g; } }\n"
                      "function down(n) {\n"
                      "  try { return " + juce::String(recursion) + "; }\n"
                      "  catch (e) { if (n > deepest) { deepest = n; churn(); } throw e; }\n"
                      "}\n"
                      "try { down(0); } catch (e) {}\n"
                      "throw new Error('deepest ' + deepest);\n",
                "stack", GENEROUS_SECONDS);
            use.error << recursion << ": " << outcome.error << "; ";
        }
        use.lowestUnused = std::min(use.lowestUnused, UNPAINTED + Untouched(low, here));
    }
    return nullptr;
}

StackUse MeasureStack(size_t stackBytes)
{
    StackUse use;
    use.stackBytes = stackBytes;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, MeasureOnThisThread, &use) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return use;
}
} // namespace

// The script thread's stack (the message thread's, 8 MB): the deepest
// recursion a script reaches, with collections marking a long list at that
// depth, leaves part of the stack unused. (Five runs that each fill the
// memory: half a minute in the sanitizer build.)
TEST(ScriptCollectorThreaded, CollectionAtTheDeepestRecursionStaysOnTheStack)
{
    const StackUse use = MeasureStack((size_t) 8 << 20);
    std::printf("%s\n%zu KB of the stack never used\n", use.error.toRawUTF8(), use.lowestUnused >> 10);
    for (const char* recursion : RECURSIONS)
        EXPECT_TRUE(use.error.contains(juce::String(recursion) + ": Line 10: Error: deepest ")) << use.error;
    // A collection could also start below the deepest level, while the
    // engine makes the error that ends it (within 256 KB): room for it.
    EXPECT_GE(use.lowestUnused, (size_t) 384 << 10);
}
