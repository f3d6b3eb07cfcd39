// The language scripts are written in: standard JavaScript, text in and out
// as written (characters beyond the Basic Multilingual Plane included), the
// extras that stored scripts use, the error line, and which runs count as
// ended by one of the engine's limits.
#include "ScriptTestSupport.h"

namespace
{
// U+1F3B5 (a musical note) in UTF-8.
const char* const NOTE = "\xF0\x9F\x8E\xB5";
} // namespace

// Plain JavaScript answers; each of these came out wrong before.
TEST(ScriptDialect, StandardResults)
{
    ScriptRig rig;
    RunTable(rig, {
        { "'hello'.substring(1)", "\"ello\"" },
        { "typeof true", "\"boolean\"" },
        { "0 || 'd'", "\"d\"" },
        { "'\xC3\xA9'.length", "1" },
        { "[3, 1, 2].sort()", "[1, 2, 3]" },
        { "'a,b'.split(',')", "[\"a\", \"b\"]" },
        { "'abcabc'.replace('b', 'x')", "\"axcabc\"" },
        { "typeof undefinedName", "\"undefined\"" },
        { "(function() { for (var k in [7]) return k; })()", "\"0\"" },
    });

    // Reading a variable that does not exist is an error, named at its line.
    rig.exec("var a = 1;\nvar b = noSuchVariable;\nzelto.log('not reached');");
    EXPECT_EQ(rig.log(), "Line 2: ReferenceError: identifier 'noSuchVariable' undefined\n");
    rig.js->logEditor.clear();
    for (const char* code : { "var a = 1;\n\nvar b = (;\nvar c;", "var a = 1;\n\nvar b = (" })
    {
        rig.js->logEditor.clear();
        rig.exec(code);
        EXPECT_TRUE(rig.log().startsWith("Line 3: SyntaxError: ")) << rig.log();
        EXPECT_FALSE(rig.log().contains("(line")) << rig.log();
    }
    rig.js->logEditor.clear();
    rig.exec("function f() {\n  throw 'plain text';\n}\nf();");
    // A thrown value that is not an error object has no line of its own.
    EXPECT_EQ(rig.log(), "Uncaught plain text\n");
}

// Text reaches the log as written: accents, CJK and a character beyond the
// BMP, typed in or written as its surrogate pair; the script sees the
// standard lengths.
TEST(ScriptDialect, TextReachesTheLogAsWritten)
{
    ScriptRig rig;
    const juce::String note = juce::CharPointer_UTF8(NOTE);
    struct TextCase { juce::String code; juce::String logged; };
    const TextCase cases[] = {
        { juce::CharPointer_UTF8("zelto.log('\xC3\xA9\xE6\x97\xA5');"), juce::CharPointer_UTF8("\xC3\xA9\xE6\x97\xA5\n") },
        { "zelto.log('" + note + "');", note + "\n" },
        { "zelto.log('\\uD83C\\uDFB5');", note + "\n" },
        { "zelto.log('" + note + "'.length, ' ', '\\uD83C\\uDFB5' == '" + note + "' ? 'same' : 'different');", "2 same" },
        { "zelto.log('x' + '\\uD83C' + 'y');", juce::CharPointer_UTF8("x\xEF\xBF\xBDy\n") },
        { "zelto.log(zelto.log('" + note + "').length);", note + "\n4\n" },
    };
    for (const auto& c : cases)
    {
        rig.js->logEditor.clear();
        rig.exec(c.code);
        EXPECT_EQ(rig.log(), c.logged) << c.code;
    }
    // Text from a native comes back whole too.
    rig.js->staticInt = 0;
    rig.exec("zelto.staticInt = zelto.log('" + note + "') == '" + note + "\\r\\n' ? 1 : 2;");
    EXPECT_EQ(rig.js->staticInt, 1);
}

// The old interpreter's own extras, as stored scripts use them.
TEST(ScriptDialect, OldExtrasStayAvailable)
{
    ScriptRig rig;
    RunTable(rig, {
        { "Math.randInt(3, 4)", "3" },
        { "(function() { for (var i = 0; i < 200; i++) { var r = Math.randInt(-2, 5); if (r < -2 || r >= 5 || r != Math.floor(r)) return r; } return 'ok'; })()", "\"ok\"" },
        { "Math.randInt(7, 2)", "7" },
        { "Math.range(15, 0, 10)", "10" },
        { "Math.range(-3, 0, 10)", "0" },
        { "Math.range(2.5, 0, 10)", "2.5" },
        { "Math.sqr(-3)", "9" },
        { "Math.toDegrees(Math.PI)", "180" },
        { "Math.toRadians(180) == Math.PI", "true" },
        { "Math.sign(-3)", "-1" },
        { "Math.sinh(0) + Math.cosh(0) + Math.tanh(0) + Math.asinh(0) + Math.acosh(1) + Math.atanh(0)", "1" },
        { "[1, 2, 3].contains(2)", "true" },
        { "[1, 2, 3].contains('2')", "false" },
        { "[1, [2, [3]]].contains([2, [3]])", "true" },
        { "(function() { var a = [1, 2, 1, [1]]; a.remove(1); return a; })()", "[2, [1]]" },
        { "(function() { var a = [[1], 2]; a.remove([1]); return a; })()", "[2]" },
        { "(function() { var o = { a: [1, { b: 2 }] }; var c = o.clone(); c.a[1].b = 5; return [o.a[1].b, c.a[1].b]; })()", "[2, 5]" },
        { "[1, [2]].clone()", "[1, [2]]" },
        { "({}).dump()", "undefined" },
        { "Integer.parseInt('0x1f')", "31" },
        { "Integer.parseInt('017')", "15" },
        { "Integer.parseInt(' -12abc')", "-12" },
        { "charToInt('A')", "65" },
        { std::string("charToInt('").append(NOTE).append("')").c_str(), "127925" },
        { "trace('to the debug output')", "undefined" },
        { "(function() { exec('var fromExec = 5;'); return fromExec; })()", "5" },
        // The extras are methods nobody enumerates.
        { "(function() { var k = []; for (var p in { a: 1 }) k.push(p); for (var q in [9]) k.push(q); return k; })()", "[\"a\", \"0\"]" },
        { "Object.keys(Math).indexOf('randInt')", "-1" },
    });
}

// Which runs count as ended by a limit of the engine: an error the script
// throws does not, the engine's own limits do, even when the script catches
// them.
TEST(ScriptDialect, RunsEndedByTheEnginesLimits)
{
    ScriptRig rig;
    struct LimitCase { const char* code; bool hitLimit; };
    const LimitCase cases[] = {
        { "zelto.log('fine');", false },
        { "noSuchFunction();", false },
        { "throw new RangeError('my own');", false },
        { "var x = (;", false },
        { "function f() { return 1 + f(); } f();", true },
        { "var s = 'x'; for (;;) s = s + s;", true },
        // Caught or not, a limit reached counts.
        { "try { (function f() { return 1 + f(); })(); } catch (e) {} zelto.log('went on');", true },
        // A call in tail position does not nest: an endless loop.
        { "function f() { return f(); } f();", true },
    };
    for (const auto& c : cases)
    {
        rig.exec(c.code);
        EXPECT_EQ(rig.js->lastRunHitLimit, c.hitLimit) << c.code << "\n" << rig.log();
    }
}

// A sparse array is walked up to the bound on lengths, and refused beyond it
// (the engine walks it in C, where the time limit cannot stop it).
TEST(ScriptDialect, SparseArraysAreWalkedUpToTheBound)
{
    ScriptRig rig;
    // A long walk: a slow machine must not cut it short.
    rig.js->maximumExecutionTime = 60.0;
    RunTable(rig, {
        { "(function() { var a = []; a[131071] = 1; return a.join('').length; })()", "1" },
        { "(function() { var a = []; a[131071] = 'x'; return a.indexOf('x'); })()", "131071" },
    });
    rig.exec("var a = [];\na[131072] = 1;\nzelto.log(a.join('').length);");
    EXPECT_EQ(rig.log(), "Line 3: RangeError: array too long for join (more than 131072 elements)\n");
    EXPECT_FALSE(rig.js->lastRunHitLimit);
}
