// Scripts that take the interpreter itself to its limits: values that hold
// themselves, deep structures and texts, huge array indexes, integer edge
// cases, a native that throws. Each run must end within the time limit with
// one error line (or a plain result) while playback ticks on, and the program
// must answer and run scripts afterwards. Each case runs in a child process
// of its own, so a crash or a hang fails that case only.
#include "ScriptTestSupport.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <ostream>
#include <new>
#include <unistd.h>

namespace
{
struct LimitCase
{
    const char* name;
    const char* code;
    // The log after the run must contain this.
    const char* logged;
    // A native that throws std::bad_alloc when the script starts playback.
    bool throwingNative = false;
};

const LimitCase LIMIT_CASES[] = {
    { "JsonOfArrayHoldingItself", "var a = []; a.push(a); zelto.log(JSON.stringify(a));", "contains itself" },
    { "JsonOfObjectHoldingItself", "var o = { n: 1 }; o.me = o; zelto.log(JSON.stringify(o));", "contains itself" },
    { "JsonOfSelfHoldingInsideArray", "var a = [1]; var o = { a: a }; a.push(o); zelto.log(JSON.stringify([0, a]));",
      "contains itself" },
    { "EqualArraysHoldingThemselves", "var a = [], b = []; a.push(a); b.push(b); zelto.log(a == b);",
      "Recursion too deep" },
    { "StrictEqualArraysHoldingThemselves", "var a = [], b = []; a.push(a); b.push(b); zelto.log(a === b);",
      "Recursion too deep" },
    { "IndexOfArrayHoldingItself", "var a = [], b = []; a.push(a); b.push(b); zelto.log([1, a].indexOf(b));",
      "Recursion too deep" },
    { "CloneOfArrayHoldingItself", "var a = [1]; a.push(a); var c = a.clone(); zelto.log('cloned');",
      "Recursion too deep" },
    { "SelfHoldingArrayAssignedOverAnother",
      "var a = [], b = []; a.push(a); b.push(b); var o = { x: a }; o.x = b; var c = a; var c = b; zelto.log('assigned');",
      "assigned" },
    { "ArrayIndexSixtyMillion", "var a = []; a[60000000] = 1; zelto.log(a.length);", "Array index too large" },
    { "ArrayIndexTwoBillion", "var a = []; a[2000000000] = 1; zelto.log(a.length);", "Array index too large" },
    { "DeeplyNestedTextEvaluated",
      "var s = '(((((((((((((((('; for (var i = 0; i < 15; i++) s = s + s; eval(s + '1');",
      "Recursion too deep" },
    { "LowestIntegerModuloMinusOne", "zelto.log((0 - 9223372036854775807 - 1) % -1);", "0\n" },
    { "IntegerOverflowWraps", "zelto.log(9223372036854775807 + 1);", "-9223372036854775808\n" },
    { "ShiftBeyondThirtyOneBits", "zelto.log(1 << 40);", "256\n" },
    { "IndexOfFromBeforeTheStart", "zelto.log([1, 2].indexOf(5, -3));", "-1\n" },
    { "CharCodeBeyondTheEnd", "zelto.log('abc'.charCodeAt(100) + '/' + 'abc'.charCodeAt(-5));", "0/0\n" },
    { "NativeThrowsOutOfMemory", "zelto.save(E_PLAYBACK, 0, 0); zelto.playback(1); zelto.log('after');",
      "Out of memory", true },
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.code; }

// Runs the case on a playing, ticking program and ends the process: exit 0
// when the run ended within limits with the expected log and the program
// answered and ticked afterwards, else 1 with the reason on stderr.
[[noreturn]] void RunCaseAndExit(const LimitCase& c)
{
    alarm(60);  // a hang fails the case instead of the whole suite
    juce::String why;
    {
        ScriptRig rig;
        for (int s = 0; s < 32; ++s)
            SetNotes(0, s, { 60 });
        rig.start();
        if (c.throwingNative)
        {
            LOGIC_LOCK;
            seams().raiseEvent = [](u32, int) { throw std::bad_alloc(); };
        }
        TickThread tick(1000);
        rig.pump(20);
        const int ticksBefore = tick.count();
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        rig.exec(c.code);
        const double ms = juce::Time::getMillisecondCounterHiRes() - t0;
        const juce::String log = rig.log();
        {
            LOGIC_LOCK;
            seams().raiseEvent = [](u32, int) {};
        }

        // The program answers: the message loop delivers, a further run
        // works, and the ticks went on.
        bool delivered = false;
        juce::MessageManager::callAsync([&] { delivered = true; });
        rig.pumpUntil([&] { return delivered; }, 2000);
        rig.js->logEditor.clear();
        rig.exec("zelto.log('alive');");
        rig.pump(50);
        const int ticks = tick.count() - ticksBefore;
        tick.stop();

        if (!log.contains(c.logged))
            why << "log lacks \"" << c.logged << "\": " << log.substring(0, 300) << "\n";
        if (ms > 5000.0)
            why << "the run took " << juce::String(ms, 0) << " ms\n";
        if (!delivered)
            why << "the message loop did not deliver after the run\n";
        if (rig.log() != "alive\n")
            why << "a later run logged: " << rig.log().substring(0, 300) << "\n";
        if (ticks < 5)
            why << "only " << ticks << " ticks during and after the run\n";
    }
    std::fprintf(stderr, "%s", why.toRawUTF8());
    std::fflush(stderr);
    _exit(why.isEmpty() ? 0 : 1);
}

class ScriptLimits : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P(ScriptLimits, RunEndsWithinLimitsAndTheProgramGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunCaseAndExit(GetParam()), ::testing::ExitedWithCode(0), "") << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScriptLimits, ::testing::ValuesIn(LIMIT_CASES),
                         [](const ::testing::TestParamInfo<LimitCase>& c) { return std::string(c.param.name); });
} // namespace
