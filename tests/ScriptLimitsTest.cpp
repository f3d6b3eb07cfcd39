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
#include <stdexcept>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace
{
struct LimitCase
{
    const char* name;
    const char* code;
    // The log after the run must contain this.
    const char* logged;
    // What the logic's event does when the script starts playback: 1 throws
    // std::bad_alloc, 2 throws std::runtime_error, 3 returns only after the
    // time limit and a little more have passed without the script's thread
    // working (as when a busy machine keeps it waiting).
    int playbackNative = 0;
    // Whether the run must count as ended by an engine limit: -1 either.
    int hitLimit = -1;
    // The time limit of each execution, where a case needs a limit other
    // than time to come first however slow the machine (0: the program's).
    double seconds = 0.0;
    // The log after the run must not contain this (nullptr: no such check).
    const char* notLogged = nullptr;
};

// A time limit no limit of memory or depth takes near to reach.
constexpr double GENEROUS_LIMIT_SECONDS = 30.0;

const LimitCase LIMIT_CASES[] = {
    { "JsonOfArrayHoldingItself", "var a = []; a.push(a); zelto.log(JSON.stringify(a));", "Line 1: TypeError: cyclic input" },
    { "JsonOfObjectHoldingItself", "var o = { n: 1 }; o.me = o; zelto.log(JSON.stringify(o));",
      "Line 1: TypeError: cyclic input" },
    { "JsonOfSelfHoldingInsideArray", "var a = [1]; var o = { a: a }; a.push(o); zelto.log(JSON.stringify([0, a]));",
      "Line 1: TypeError: cyclic input" },
    // Arrays compare as objects: two arrays are equal only when they are one.
    // (A truth value reaches zelto.log as one, whose text is 1 or 0.)
    { "EqualArraysHoldingThemselves", "var a = [], b = []; a.push(a); b.push(b); zelto.log(a == b);", "0\n" },
    { "StrictEqualArraysHoldingThemselves", "var a = [], b = []; a.push(a); b.push(b); zelto.log(a === b);", "0\n" },
    { "IndexOfArrayHoldingItself", "var a = [], b = []; a.push(a); b.push(b); zelto.log([1, a].indexOf(b));", "-1\n" },
    { "CloneOfArrayHoldingItself", "var a = [1]; a.push(a); var c = a.clone(); zelto.log('cloned');",
      "Line 1: TypeError: cannot clone a value that holds itself" },
    { "SelfHoldingArrayAssignedOverAnother",
      "var a = [], b = []; a.push(a); b.push(b); var o = { x: a }; o.x = b; var c = a; var c = b; zelto.log('assigned');",
      "assigned" },
    // A huge index makes a sparse array.
    { "ArrayIndexSixtyMillion", "var a = []; a[60000000] = 1; zelto.log(a.length);", "60000001\n" },
    { "ArrayIndexTwoBillion", "var a = []; a[2000000000] = 1; zelto.log(a.length);", "2000000001\n" },
    { "DeeplyNestedTextEvaluated",
      "var s = '(((((((((((((((('; for (var i = 0; i < 15; i++) s = s + s; eval(s + '1');",
      "RangeError: compiler recursion limit" },
    { "LowestIntegerModuloMinusOne", "zelto.log((0 - 9223372036854775807 - 1) % -1);", "0\n" },
    // Numbers are doubles: beyond 2^53 they round, never wrap.
    { "IntegerOverflowWraps", "zelto.log(9223372036854775807 + 1);", "9.223372036854776e18\n" },
    { "ShiftBeyondThirtyOneBits", "zelto.log(1 << 40);", "256\n" },
    { "IndexOfFromBeforeTheStart", "zelto.log([1, 2].indexOf(5, -3));", "-1\n" },
    { "CharCodeBeyondTheEnd", "zelto.log('abc'.charCodeAt(100) + '/' + 'abc'.charCodeAt(-5));", "NaN/NaN\n" },
    { "NativeThrowsOutOfMemory", "zelto.save(E_PLAYBACK, 0, 0); zelto.playback(1); zelto.log('after');",
      "Out of memory", 1 },
};

// Work that the engine does in C, outside its time check, and values that
// cross over to the natives: each ends within the limit.
const LimitCase BOUND_CASES[] = {
    { "RegExpBacktracking",
      "var s = ''; for (var i = 0; i < 41; i++) s += 'a';\nzelto.log(/(a+)+$/.test(s + '!'));",
      "Line 2: TypeError: regular expressions are not supported", 0, 0 },
    { "RegExpInStringReplace", "zelto.log('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'.replace(/(a+)+$/, 'b'));",
      "regular expressions are not supported", 0, 0 },
    { "RegExpConstructed", "zelto.log(new RegExp('(a+)+$').exec('aaaa!'));", "regular expressions are not supported", 0, 0 },
    { "RegExpFromTextInMatch", "zelto.log('aaaa!'.match('(a+)+$'));", "regular expressions are not supported", 0, 0 },
    { "JoinOfHugeLength", "zelto.log(Array.prototype.join.call({ length: 4e9 }).length);",
      "Line 1: RangeError: array too long for join", 0, 0 },
    { "JoinOfHugeArray", "zelto.log(new Array(1e9).join('x').length);", "array too long for join", 0, 0 },
    { "ForEachOverHugeSparseArray", "var a = []; a[4294967294] = 1; var n = 0; a.forEach(function() { n++; }); zelto.log(n);",
      "array too long for forEach", 0, 0 },
    { "SortOfHugeLength", "Array.prototype.sort.call({ length: 4e9 });", "array too long for sort", 0, 0 },
    { "GetterLoopingInsideNativeArgument", "zelto.log({ get x() { for (;;) {} } });", "Line 1: Execution timed-out", 0, 1 },
    // The script's thread kept from working across its time limit: the
    // time-out still names the line (the margin before the hard stop is
    // the thread's own work past the limit, not the clock's).
    { "ThreadKeptWaitingAcrossTheLimit", "zelto.save(E_PLAYBACK, 0, 0); zelto.playback(1); for (;;) {}",
      "Line 1: Execution timed-out", 3, 1, 0.2 },
    { "TimeOutCaughtInALoop", "for (;;) {\n  try { for (;;) {} } catch (e) { zelto.log('caught'); }\n}",
      "Execution timed-out", 0, 1 },
    { "ThrownValueWhoseTextNeverEnds", "throw { toString: function() { for (;;) {} } };", "Execution timed-out", 0, 1 },
    { "CyclicArrayPassedToNative", "var a = [1]; a.push(a); zelto.staticIntArray(3, a);",
      "Line 1: TypeError: cyclic value passed to a native", 0, 0 },
    { "CyclicObjectPassedToNative", "var o = { n: 1 };\no.me = o;\nzelto.log(o);",
      "Line 3: TypeError: cyclic value passed to a native", 0, 0 },
    { "NativeThrowsAnError", "zelto.save(E_PLAYBACK, 0, 0);\nzelto.playback(1); zelto.log('after');",
      "Line 2: Error: the native failed", 2, 0 },
    { "JsonOfHugeSharedStructure", "var v = [1, 'x'];\nfor (var i = 0; i < 40; i++) v = [v, v];\nJSON.stringify(v);",
      "Line 3: Error: alloc failed", 0, 1, GENEROUS_LIMIT_SECONDS },    // its memory bound
    { "CostlyBuiltInCalledInALoop", "var s = 'ab'.repeat(1 << 20);\nfor (;;) s.indexOf('zz');", "Execution timed-out", 0, 1 },
    { "GrowingTextInALoop", "var s = 'x';\nfor (;;) s = s + 'x';", "Execution timed-out", 0, 1 },
    { "RunawayMemory", "var s = 'x'; for (;;) s = s + s;", "alloc failed", 0, 1, GENEROUS_LIMIT_SECONDS },
    { "RunawayNativeRecursion", "var o = {}; o.toString = function() { return String(o); }; String(o);", "RangeError", 0, 1 },
    // A length read once by the guard and again by the built-in.
    { "ForEachOverLengthThatGrows",
      "var reads = 0, seen = 0;\nvar o = { get length() { return reads++ == 0 ? 0 : 4294967295; } };\n"
      "Array.prototype.forEach.call(o, function() { seen++; });\nzelto.log('walked ' + seen + ' after ' + reads);",
      "walked 0 after 1", 0, 0 },
    // A length whose value is an object, or an accessor on the prototype.
    { "ForEachOverLengthWhoseValueGrows",
      "var reads = 0, seen = 0;\nvar o = { length: { valueOf: function() { return reads++ == 0 ? 0 : 4294967295; } } };\n"
      "Array.prototype.forEach.call(o, function() { seen++; });\nzelto.log('walked ' + seen + ' after ' + reads);",
      "walked 0 after 1", 0, 0 },
    { "ForEachOverInheritedLengthThatGrows",
      "var reads = 0, seen = 0;\nvar o = Object.create({ get length() { return reads++ == 0 ? 0 : 4294967295; } });\n"
      "Array.prototype.forEach.call(o, function() { seen++; });\nzelto.log('walked ' + seen + ' after ' + reads);",
      "walked 0 after 1", 0, 0 },
    // A sort looks at its elements before it starts; a getter there must
    // not take it past the bound.
    { "SortOfArrayThatAGetterGrows",
      "var a = ['b', 'c'];\nObject.defineProperty(a, 0, { get: function() { a.length = 1 << 20; return 'b'; } });\n"
      "a.sort();\nzelto.log('sorted ' + a.length);",
      "Line 3: RangeError: array too long for sort", 0, 0 },
    // A proxy of an array, whose length the handler gives.
    { "ForEachOverProxyOfArrayWhoseLengthGrows",
      "var reads = 0, seen = 0;\nvar p = new Proxy([], { get: function (t, k) { "
      "return k === 'length' ? (reads++ == 0 ? 0 : 4294967295) : t[k]; } });\n"
      "Array.prototype.forEach.call(p, function() { seen++; });\nzelto.log('walked ' + seen + ' after ' + reads);",
      "walked 0 after 1", 0, 0 },
    { "ApplyOfProxyOfArrayWhoseLengthGrows",
      "var reads = 0;\nvar p = new Proxy([], { get: function (t, k) { "
      "return k === 'length' ? (reads++ == 0 ? 0 : 4294967295) : t[k]; } });\n"
      "zelto.log(Math.max.apply(null, p) + ' after ' + reads);",
      "-Infinity after 1", 0, 0 },
    { "SortOverLengthThatGrows",
      "var reads = 0;\nvar o = { get length() { return reads++ == 0 ? 0 : 1000000; } };\n"
      "Array.prototype.sort.call(o);\nzelto.log('sorted after ' + reads);",
      "sorted after 1", 0, 0 },
    { "ConcatOfArrayGrownMeanwhile",
      "var big = [1], x = {};\nObject.defineProperty(x, Symbol.isConcatSpreadable, "
      "{ get: function() { big.length = 4294967295; return false; } });\nzelto.log([].concat(x, big).length);",
      "Line 3: RangeError: array too long for concat", 0, 0 },
    { "GenericReceiverChangedByAMethod",
      "var o = { length: 3, 0: 'c', 1: 'a', 2: 'b' };\nArray.prototype.sort.call(o);\nArray.prototype.push.call(o, 'd');\n"
      "zelto.log(Array.prototype.join.call(o, '') + ' ' + o.length + ' ' + Array.prototype.shift.call(o) + o.length);",
      "abcd 4 a3", 0, 0 },
    // Built-ins that would work long in C. Making the long texts takes a
    // while on a busy machine: the time limit must not come before the bound.
    { "TypedArrayOfHugeLength", "var u = new Uint8Array({ length: 2e7 });", "Uint8Array", 0, 0 },
    { "UpperCaseOfLongText", "var t = '\u03a3'.repeat(1 << 18);\nzelto.log(t.toUpperCase().length);",
      "Line 2: RangeError: text too long for toUpperCase", 0, 0, GENEROUS_LIMIT_SECONDS },
    { "SplitOfLongTextByLongText",
      "var t = 'a'.repeat(1 << 23), p = 'a'.repeat(1 << 18) + 'b';\nzelto.log(t.split(p).length);",
      "Line 2: RangeError: text too long to search", 0, 0, GENEROUS_LIMIT_SECONDS },
    { "ReplaceInLongText",
      "var t = 'a'.repeat(1 << 23), p = 'a'.repeat(1 << 18) + 'b';\nzelto.log(t.replace(p, 'x').length);",
      "Line 2: RangeError: text too long to search", 0, 0, GENEROUS_LIMIT_SECONDS },
    { "IndexOfInStringObject",
      "var t = new String('a'.repeat(1 << 23)), p = 'a'.repeat(1 << 18) + 'b';\nzelto.log(t.indexOf(p));",
      "Line 2: RangeError: text too long to search", 0, 0, GENEROUS_LIMIT_SECONDS },
    // Every reference to a text is a copy for the native: its memory counts.
    { "TextReferredToManyTimesPassedToNative",
      "var t = 'x'.repeat(8 << 20), a = [];\nfor (var i = 0; i < 100; i++) a.push(t);\nzelto.staticIntArray(5, a);",
      "Line 3: RangeError: value too large for a native of the program", 0, 1, GENEROUS_LIMIT_SECONDS },
    // Work in C that reaches no time check, or a script that catches each
    // refused allocation and tries again: a little after the time limit the
    // execution is stopped outright, and the script with it.
    { "CatchLoopAtTheMemoryCap",
      "var s = 'x'.repeat(1 << 21);\nfor (;;) { try { var t = s + s + s + s + s + s + s + s + s + s + s + s; } catch (e) {} }",
      "Execution timed-out", 0, 1 },
    { "ForInOverLongStringObjectInACatchLoop",
      "var o = new String('x'.repeat(1 << 20));\nfor (;;) { try { for (var k in o) {} } catch (e) {} }", "Execution timed-out",
      0, 1 },
    { "KeysOfLongTextInACatchLoop", "var t = 'x'.repeat(1 << 22);\nfor (;;) { try { Object.keys(t); } catch (e) {} }",
      "Execution timed-out", 0, 1 },
    { "AssignOfLongTextInACatchLoop", "var t = 'x'.repeat(1 << 20);\nfor (;;) { try { Object.assign({}, t); } catch (e) {} }",
      "Execution timed-out", 0, 1 },
    // One instruction or call that works long in C, again and again: the
    // time is looked at about every millisecond of work however few
    // instructions that is, and the loop ends at the time limit (with the
    // loop's line, or without one where work in C used up the margin
    // past the limit and the hard stop came first).
    { "NumberFromLongDigitTextInALoop", "var d = '1'.repeat(2 << 20);\nfor (;;) { +d; }", "Execution timed-out", 0, 1 },
    { "ComparisonOfLongTextsInALoop",
      "var s = 'x'.repeat(4 << 20) + 'a', t = 'x'.repeat(4 << 20) + 'b';\nfor (;;) { s < t; }",
      "Execution timed-out", 0, 1 },
    { "TinyNumberInBaseThreeInALoop", "var n = 5e-324;\nfor (;;) { n.toString(3); }", "Execution timed-out", 0, 1 },
    // A sort without a comparator reads its elements before it sorts (to
    // choose how to compare): a getter that grows the array meanwhile meets
    // the bound on the length the sort will walk.
    { "SortWhoseElementGetterGrowsTheArray",
      "var a = ['b', 'a'];\nObject.defineProperty(a, 0, { get: function() { a.length = 4294967295; return 'b'; } });\na.sort();",
      "Line 3: RangeError: array too long for sort", 0, 0 },
    { "SortOfManyReferencesToALongText",
      "var t = 'x'.repeat(1 << 20), a = [];\nfor (var i = 0; i < 32768; i++) a.push(t);\na.sort();",
      "Execution timed-out", 0, 1 },
    // Listing the keys of a text makes a key of each character, in a table
    // that grows as they come, each growth one long step in C: bounded as
    // an array's walk, for every built-in that lists them.
    { "KeysOfLongStringObject",
      "var t = new String('a'.repeat(1 << 23));\nzelto.log(Object.keys(t).length);",
      "Line 2: RangeError: text too long for keys (more than 131072 characters)", 0, 0, GENEROUS_LIMIT_SECONDS },
    { "AssignFromLongText", "var t = 'a'.repeat(1 << 20);\nObject.assign({}, { a: 1 }, t);",
      "Line 2: RangeError: text too long for assign", 0, 0, GENEROUS_LIMIT_SECONDS },
    { "OwnKeysOfLongStringObject", "var t = new String('a'.repeat(1 << 20));\nReflect.ownKeys(t);",
      "Line 2: RangeError: text too long for ownKeys", 0, 0, GENEROUS_LIMIT_SECONDS },
    { "PropertiesFromLongText", "var t = 'a'.repeat(1 << 20);\nObject.defineProperties({}, t);",
      "Line 2: RangeError: text too long for defineProperties", 0, 0, GENEROUS_LIMIT_SECONDS },
    // Up to the bound the keys are listed, a String object's only where
    // it holds the text itself.
    { "KeysOfTextAtTheBound",
      "var t = 'a'.repeat(1 << 17), o = Object.create(new String(t + t));\n"
      "zelto.log(Object.keys(t).length + ' ' + Object.getOwnPropertyNames(new String(t)).length + ' ' + Object.keys(o).length);",
      "131072 131073 0", 0, 0, GENEROUS_LIMIT_SECONDS },
    // A native's long argument takes a while to convert: the time after it,
    // so that a native is not called once the limit has passed (here a getter
    // among the arguments waits until just before the limit, and the text
    // after it takes milliseconds to convert).
    { "NativeCalledAfterItsArgumentsTookTheTime",
      "var start = Date.now(), t = new String('a'.repeat(1 << 23));\n"
      "zelto.log({ get a() { while (Date.now() < start + 997) {} return 0; }, b: t });",
      "Execution timed-out", 0, 1, 0.0, "Object" },
    // Built-ins whose work is names times a chain of prototypes: each name
    // looked up with the time looked at between, or the names bounded (the
    // time-out with the line, or without where work in C used up the margin
    // past the limit and the hard stop came first).
    // (Five seconds: time for the values to be made on a busy machine.)
    { "DefinePropertiesFromDescriptorsOnADeepChain",
      "var q = {}; for (var k = 0; k < 9900; k++) q = Object.create(q);\n"
      "var props = []; for (var i = 0; i < 20000; i++) props[i] = q;\nObject.defineProperties({}, props);",
      "Execution timed-out", 0, 1, 5.0 },
    { "CreateFromDescriptorsOnADeepChain",
      "var q = {}; for (var k = 0; k < 9900; k++) q = Object.create(q);\n"
      "var props = []; for (var i = 0; i < 20000; i++) props[i] = q;\nObject.create({}, props);",
      "Execution timed-out", 0, 1, 5.0 },
    { "AssignOntoADeepChain",
      "var q = {}; for (var k = 0; k < 9900; k++) q = Object.create(q);\n"
      "var from = []; for (var i = 0; i < 100000; i++) from[i] = i;\nObject.assign(q, from);",
      "Execution timed-out", 0, 1, 5.0 },
    { "JsonWithLongKeyList",
      "var o = {}; for (var k = 0; k < 9900; k++) o = Object.create(o);\n"
      "var keys = []; for (var i = 0; i < 15000; i++) keys[i] = 'k';\nzelto.log(JSON.stringify(o, keys));",
      "Line 3: RangeError: too many keys for stringify (more than 1024)", 0, 0, 5.0 },
    // The developer's output makes JSON within the memory JSON.stringify may
    // add.
    { "DumpOfValueWhoseJsonIsTooLong",
      "var a = []; for (var i = 0; i < 5000; i++) a.push('x'.repeat(1000) + i);\na.dump();\nzelto.log('dumped');",
      "Line 2: Error: alloc failed", 0, 1, GENEROUS_LIMIT_SECONDS },
    { "TraceOfValueWhoseJsonIsTooLong",
      "var a = []; for (var i = 0; i < 5000; i++) a.push('x'.repeat(1000) + i);\ntrace(a);\nzelto.log('traced');",
      "Line 2: Error: alloc failed", 0, 1, GENEROUS_LIMIT_SECONDS },
    // A long text goes into the log pane cut.
    { "LogOfLongText", "var t = 'x'.repeat(8 << 20);\nzelto.log(t);", "[... 8381610 characters left out]", 0, 0,
      GENEROUS_LIMIT_SECONDS },
    // A limit the script catches still ends the script.
    { "CaughtNativeRecursion",
      "var o = {}; o.toString = function() { return String(o); };\ntry { String(o); } catch (e) { zelto.log('caught ' + e); }",
      "caught RangeError: C stack depth limit", 0, 1 },
    { "CaughtRunawayMemory", "var s = 'x';\ntry { for (;;) s = s + s; } catch (e) { zelto.log('caught ' + e); }",
      "caught Error: alloc failed", 0, 1, GENEROUS_LIMIT_SECONDS },
    { "CaughtCallDepth", "function f() { return f() + 1; }\ntry { f(); } catch (e) { zelto.log('caught ' + e); }",
      "caught RangeError: callstack limit", 0, 1 },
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
        if (c.playbackNative != 0)
        {
            LOGIC_LOCK;
            if (c.playbackNative == 1)
                seams().raiseEvent = [](u32, int) { throw std::bad_alloc(); };
            else if (c.playbackNative == 2)
                seams().raiseEvent = [](u32, int) { throw std::runtime_error("the native failed"); };
            else
                seams().raiseEvent = [](u32, int) { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };
        }
        if (c.seconds > 0.0)
            rig.js->maximumExecutionTime = c.seconds;
        TickThread tick(1000);
        rig.pump(20);
        const int ticksBefore = tick.count();
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        rig.exec(c.code);
        const double ms = juce::Time::getMillisecondCounterHiRes() - t0;
        const juce::String log = rig.log();
        const bool hitLimit = rig.js->lastRunHitLimit;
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
        // The ticks go on: a few more, however slowly the machine runs them.
        rig.pumpUntil([&] { return tick.count() - ticksBefore >= 5; }, 20000);
        const int ticks = tick.count() - ticksBefore;
        tick.stop();

        if (!log.contains(c.logged))
            why << "log lacks \"" << c.logged << "\": " << log.substring(0, 300) << "\n";
        if (c.notLogged != nullptr && log.contains(c.notLogged))
            why << "log holds \"" << c.notLogged << "\": " << log.substring(0, 300) << "\n";
        if (c.hitLimit >= 0 && hitLimit != (c.hitLimit == 1))
            why << "the run " << (hitLimit ? "counted" : "did not count") << " as ended by a limit\n";
        // The time limit ends any run: how soon another limit comes first
        // depends on the machine, so only the time limit bounds the wait.
        const double boundMs = rig.js->maximumExecutionTime * 1000.0 + 4000.0;
        if (ms > boundMs)
            why << "the run took " << juce::String(ms, 0) << " ms, more than " << juce::String(boundMs, 0) << "\n";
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
INSTANTIATE_TEST_SUITE_P(Bounds, ScriptLimits, ::testing::ValuesIn(BOUND_CASES),
                         [](const ::testing::TestParamInfo<LimitCase>& c) { return std::string(c.param.name); });
} // namespace

// A loop that only the time limit ends: the time-out names the loop's line,
// on every run, whatever comes before it.
TEST(ScriptTimeOut, NamesTheLineOfTheLoopOnEveryRun)
{
    ScriptRig rig;
    for (const char* loop : { "while (true) {}", "for (;;) {}" })
    {
        juce::String code;
        for (int line = 1; line < 15; ++line)
            code << "\n";
        code << "var before = 1;\n" << loop << "\n";
        for (int run = 0; run < 3; ++run)
        {
            rig.js->logEditor.clear();
            rig.exec(code);
            EXPECT_EQ(rig.log(), "Line 16: Execution timed-out\n") << loop << ", run " << run + 1;
        }
    }
}
