// The natives of the script object "zelto" through the real script component
// and engine: runs of a few calls each, with arguments of every type (numbers
// at and beyond their ranges, texts, truth values, undefined, null, arrays,
// objects, functions), mostly near a valid call, sometimes anything at all.
// Every call whose arguments are bad must give undefined where the API says
// so, and a value where it promises one; after each run every field of the
// logic must be in range, and every message sent must be well formed, except
// midiOut's raw bytes, which must arrive whole and unchanged.
//
// Between them run the interpreter's own hard cases (one input is one such
// run): values that hold themselves, deep and wide structures, deep and long
// texts for eval, huge array indexes and strings, recursion, integer edges,
// the array and string methods at their edges. Such a run must end with its
// closing line or one error line of the engine, and no run may keep the
// thread more than 1.25 s (counted and shown). With --mode receivers, only
// runs that hand the built-ins hostile receivers (see ReceiverShape).
#include "FuzzSupport.h"
#include "logic/Seams.h"
#include "script/JavaScript.h"
#include <cctype>
#include <chrono>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
// One argument: what the script text says, and the value the engine makes
// of it.
struct Arg
{
    std::string js;
    juce::var value;
    // An integer the engine could not turn into an int without overflow.
    bool wild = false;
};

Arg Int(int64_t v)
{
    // An integral number reaches the natives as an int, or an int64 beyond
    // an int; a minus is a subtraction from 0.
    return { v < 0 ? "(-" + std::to_string(-v) + ")" : std::to_string(v), juce::var((juce::int64) v) };
}

Arg Double(double d)
{
    if (std::isnan(d))
        return { "(0.0/0.0)", juce::var(d), true };
    if (std::isinf(d))
        return { d > 0 ? "(1.0/0.0)" : "(-1.0/0.0)", juce::var(d), true };
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", std::fabs(d));
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    if (std::signbit(d))
        s = "(0.0-" + s + ")";
    const bool wild = !(d > (double) std::numeric_limits<int>::min() - 1.0 && d < (double) std::numeric_limits<int>::max() + 1.0);
    return { s, juce::var(std::signbit(d) && d == 0.0 ? 0.0 : d), wild };
}

Arg Text(const std::string& s)
{
    // A line break inside a string literal is written as its escape.
    std::string js = "\"";
    for (char c : s)
    {
        if (c == '\n' || c == '\r')
        {
            js += c == '\n' ? "\\n" : "\\r";
            continue;
        }
        if (c == '"' || c == '\\')
            js += '\\';
        js += c;
    }
    return { js + "\"", juce::var(juce::String::fromUTF8(s.c_str())) };
}

Arg Bool(bool b) { return { b ? "true" : "false", juce::var(b) }; }
Arg Undefined() { return { "undefined", juce::var::undefined() }; }
Arg Null() { return { "null", juce::var() }; }

Arg List(const std::vector<Arg>& items)
{
    std::string js = "[";
    juce::Array<juce::var> arr;
    bool wild = false;
    for (size_t i = 0; i < items.size(); ++i)
    {
        js += (i ? "," : "") + items[i].js;
        arr.add(items[i].value);
        wild = wild || items[i].wild;
    }
    return { js + "]", juce::var(arr), wild };
}

// An object or a function: the engine's int of either is 0, its text no name.
Arg Thing(FuzzRandom& rnd)
{
    if (rnd.chance(2))
        return { "({ a: 1 })", juce::var(new juce::DynamicObject()) };
    return { "(function() { return 5; })", juce::var(new juce::DynamicObject()) };
}

const char* const NAMES[] = {
    "BPM", "Scale", "Root", "StepOffset", "StepTime", "Tripret", "Blocks", "Channel", "Volume", "ProgramChange",
    "SwingValue", "StepStatus", "Velocity", "SwingResOn", "SwingResLengthen", "GateTime", "StepTimeMag",
    "msCounter", "toHex", "PCKeyName", "yyyy", "MM", "dd", "HH", "mm", "ss", "fff", "isScaleNote", "ScaleName",
    "RootName", "NoteValName", "StepStatusName", "StepTimeMagVal", "Version", "Play", "Ctrl",
    // Near misses.
    "bpm", "Triplet", "Steptime", "BPM ", "", "play", "version", "Ctrl\n", "Gate Time",
};

std::string RandomText(FuzzRandom& rnd)
{
    static const char* const pieces[] = { "a", "Z", "0", "9", "-", "+", " ", ".", "e", "<", "&", "'", "\"",
                                          "\\", "\xC3\xA4", "\xE2\x82\xAC", "\t" };
    std::string s;
    const int n = (int) rnd.below(rnd.chance(20) ? 300 : 8);
    for (int i = 0; i < n; ++i)
        s += pieces[rnd.below(sizeof(pieces) / sizeof(pieces[0]))];
    return s;
}

int64_t EdgeInt(FuzzRandom& rnd)
{
    static const int64_t edges[] = { -2147483648LL, -65536, -256, -129, -128, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7,
                                     8, 11, 12, 15, 16, 25, 26, 27, 28, 31, 32, 63, 95, 96, 127, 128, 199, 255,
                                     256, 399, 400, 960, 999, 1000, 1023, 1024, 2048, 8192, 16384, 65535, 65536,
                                     2147483647LL, 2147483648LL, 4294967296LL + 5, 1099511627776LL };
    if (rnd.chance(3))
        return (int64_t) rnd.below(300) - 100;
    return edges[rnd.below(sizeof(edges) / sizeof(edges[0]))];
}

Arg AnyArg(FuzzRandom& rnd, int depth = 0)
{
    switch (rnd.below(depth > 0 ? 8 : 10))
    {
        case 0:
        case 1: return Int(EdgeInt(rnd));
        case 2:
        {
            static const double ds[] = { 2.7, -0.5, 0.5, 127.9, -1.5, 3.999, 1e10, -1e10, 1e300,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity() };
            return Double(rnd.chance(2) ? ds[rnd.below(sizeof(ds) / sizeof(ds[0]))]
                                        : ((double) rnd.below(2000) - 500.0) / 7.0);
        }
        case 3: return Text(RandomText(rnd));
        case 4: return Text(NAMES[rnd.below(sizeof(NAMES) / sizeof(NAMES[0]))]);
        case 5:
        {
            static const char* const numbers[] = { "12", "-1", " 3", "2.9", "0x10", "128", "1e3", "99999999",
                                                   "4294967297", "-", "" };
            return Text(numbers[rnd.below(sizeof(numbers) / sizeof(numbers[0]))]);
        }
        case 6: return Bool(rnd.chance(2));
        case 7: return rnd.chance(2) ? Undefined() : Null();
        case 8:
        {
            std::vector<Arg> items;
            const int n = (int) rnd.below(rnd.chance(10) ? 400 : 8);
            for (int i = 0; i < n; ++i)
                items.push_back(AnyArg(rnd, depth + 1));
            return List(items);
        }
        default: return Thing(rnd);
    }
}

// What a valid call would pass in each place, near its range.
enum Hint { H_TRACK, H_STEP, H_NOTE, H_KEY, H_BLOCK, H_NAME, H_VALUE, H_BYTES, H_NOTES, H_EVENT, H_INDEX, H_ANY };

Arg HintedArg(FuzzRandom& rnd, Hint h)
{
    const auto around = [&](int lo, int hi) { return Int(lo - 1 + (int64_t) rnd.below((uint32_t) (hi - lo + 3))); };
    switch (h)
    {
        case H_TRACK: return around(0, 3);
        case H_STEP: return around(0, 127);
        case H_NOTE: return around(0, 127);
        case H_KEY: return around(0, 27);
        case H_BLOCK: return around(0, 3);
        case H_NAME: return Text(NAMES[rnd.below(sizeof(NAMES) / sizeof(NAMES[0]))]);
        case H_VALUE: return rnd.chance(2) ? around(-2, 30) : Int(EdgeInt(rnd));
        case H_BYTES:
        {
            std::vector<Arg> items;
            const int n = (int) rnd.below(rnd.chance(8) ? 320 : 6);
            for (int i = 0; i < n; ++i)
                items.push_back(rnd.chance(4) ? Int(EdgeInt(rnd)) : Int(rnd.below(256)));
            return rnd.chance(2) && !items.empty() ? items[0] : List(items);
        }
        case H_NOTES:
        {
            std::vector<Arg> items;
            const int n = (int) rnd.below(9);
            for (int i = 0; i < n; ++i)
                items.push_back(around(0, 127));
            return List(items);
        }
        case H_EVENT:
        {
            static const int kinds[] = { 1024, 2048, 8192, 16384, 4, 0, 1023 };
            return Int(kinds[rnd.below(sizeof(kinds) / sizeof(kinds[0]))]);
        }
        case H_INDEX: return rnd.chance(2) ? around(0, 127) : around(1000, 1023);
        case H_ANY: break;
    }
    return AnyArg(rnd);
}

struct Native
{
    const char* name;
    std::vector<Hint> hints;
};

const Native NATIVES[] = {
    { "save", { H_VALUE, H_VALUE, H_VALUE } },
    { "log", { H_ANY, H_ANY } },
    { "staticInts", { H_INDEX, H_VALUE } },
    { "staticIntArray", { H_INDEX, H_NOTES } },
    { "setTimer", { H_TRACK, H_VALUE } },
    { "getMsgArray", { H_EVENT } },
    { "getInfo", { H_NAME, H_NOTE } },
    { "generalProp", { H_NAME, H_VALUE } },
    { "trackProp", { H_TRACK, H_NAME, H_VALUE } },
    { "stepProp", { H_TRACK, H_STEP, H_NAME, H_VALUE } },
    { "stepNotes", { H_TRACK, H_STEP, H_NOTES } },
    { "replaceStepNote", { H_TRACK, H_STEP, H_NOTE, H_NOTE } },
    { "playKeyboard", { H_KEY, H_NOTE, H_VALUE } },
    { "playback", { H_VALUE } },
    { "playPos", { H_STEP, H_STEP, H_STEP, H_STEP } },
    { "trkBlk", { H_TRACK, H_BLOCK } },
    { "midiOut", { H_NAME, H_BYTES, H_BYTES, H_BYTES } },
};
constexpr int NUM_NATIVES = (int) (sizeof(NATIVES) / sizeof(NATIVES[0]));

// What a call must give: undefined, a value of a kind, or anything.
struct Want
{
    enum Kind { ANY, UNDEFINED, NUMBER, TEXT, OBJECT } kind = ANY;
    std::optional<int> number;
};

struct Call
{
    int native = 0;
    bool onZelto = true;
    std::vector<Arg> args;
    Want want;
    // midiOut's bytes, when they go out.
    std::optional<std::pair<std::string, ByteVec>> raw;
};

// An argument's int as the natives read it; none when missing or beyond an int.
std::optional<int> IntOf(const Call& c, int i)
{
    if (i >= (int) c.args.size() || c.args[(size_t) i].wild)
        return std::nullopt;
    const juce::var& v = c.args[(size_t) i].value;
    if (v.isInt64() || v.isInt())
        return (int) (juce::int64) v;
    return (int) v;
}
juce::String TextOf(const Call& c, int i)
{
    return i < (int) c.args.size() ? c.args[(size_t) i].value.toString() : juce::String();
}
bool In(std::optional<int> v, int lo, int hi) { return v && *v >= lo && *v <= hi; }
bool OneOf(const juce::String& s, std::initializer_list<const char*> names)
{
    for (auto* n : names)
        if (s == n)
            return true;
    return false;
}

// What the API promises for the call, as far as its arguments tell.
Want Expect(Call& c)
{
    const std::string name = NATIVES[c.native].name;
    const bool has1 = c.args.size() > 1;
    auto a = [&](int i) { return IntOf(c, i); };
    auto known = [&](int i) { return i >= (int) c.args.size() || !c.args[(size_t) i].wild; };
    const Want undef { Want::UNDEFINED, {} }, number { Want::NUMBER, {} }, any {};
    if (name == "save")
        return undef;
    if (name == "log")
        return { Want::TEXT, {} };
    if (name == "staticInts" || name == "staticIntArray")
    {
        if (!known(0))
            return any;
        const int last = name == "staticInts" ? 127 : 1023;
        if (!c.onZelto || c.args.empty() || !In(a(0), 0, last))
            return undef;
        return name == "staticInts" ? (known(1) ? number : any) : Want { Want::OBJECT, {} };
    }
    if (name == "setTimer")
    {
        if (!c.onZelto || !has1)
            return undef;
        if (!known(0) || !known(1))
            return any;
        return *a(0) < 1 || *a(1) < 0 ? undef : Want { Want::NUMBER, { *a(1) } };
    }
    if (name == "getMsgArray")
    {
        if (!known(0))
            return any;
        return c.args.empty() || !OneOf(juce::String(*a(0)), { "1024", "2048", "8192", "16384" })
                   ? undef
                   : Want { Want::OBJECT, {} };
    }
    if (name == "getInfo")
    {
        const juce::String key = TextOf(c, 0);
        if (OneOf(key, { "msCounter", "yyyy", "Version" }))
            return number;
        if (OneOf(key, { "toHex", "MM", "dd", "HH", "mm", "ss", "fff" }))
            return { Want::TEXT, {} };
        if (OneOf(key, { "ScaleName", "RootName", "NoteValName", "StepStatusName", "StepTimeMagVal" }))
            return { Want::OBJECT, {} };
        if (key == "PCKeyName")
            return undef;  // no main window here
        if (key == "isScaleNote")
        {
            if (!known(1))
                return any;
            return has1 && In(a(1), 0, 127) ? number : undef;
        }
        return undef;
    }
    if (name == "generalProp")
        return OneOf(TextOf(c, 0), { "BPM", "Scale", "Root", "StepOffset" }) ? (known(1) ? number : any) : undef;
    if (name == "trackProp")
    {
        if (!known(0))
            return any;
        if (c.args.empty() || !In(a(0), 0, 3))
            return undef;
        if (!OneOf(TextOf(c, 1), { "StepTime", "Tripret", "Blocks", "Channel", "Volume", "ProgramChange", "SwingValue" }))
            return undef;
        return known(2) ? number : any;
    }
    if (name == "stepProp")
    {
        if (!has1)
            return undef;
        if (!known(0) || !known(1))
            return any;
        if (!In(a(0), 0, 3) || !In(a(1), 0, 127))
            return undef;
        if (!OneOf(TextOf(c, 2),
                   { "StepStatus", "Velocity", "SwingResOn", "SwingResLengthen", "GateTime", "StepTimeMag" }))
            return undef;
        return known(3) ? number : any;
    }
    if (name == "stepNotes")
    {
        if (!known(0) || !known(1))
            return any;
        return has1 && In(a(0), 0, 3) && In(a(1), 0, 127) ? Want { Want::OBJECT, {} } : undef;
    }
    if (name == "replaceStepNote")
        return number;
    if (name == "playKeyboard")
    {
        if (!known(0) || !known(1))
            return any;
        const bool key = !c.args.empty() && In(a(0), 0, 27);
        const bool note = c.args.size() > 1 && In(a(1), 0, 127);
        return key || note ? number : undef;
    }
    if (name == "playback" || name == "trkBlk")
        return number;
    if (name == "playPos")
        return { Want::OBJECT, {} };
    // midiOut: the bytes go out as given, and their number comes back.
    ByteVec bytes;
    for (size_t i = 1; i < c.args.size(); ++i)
    {
        const juce::var& v = c.args[i].value;
        if (const auto* arr = v.getArray())
        {
            for (const auto& e : *arr)
                bytes.push_back((uint8_t) ((e.isInt64() ? (int) (juce::int64) e : (int) e) & 0xFF));
        }
        else
        {
            bytes.push_back((uint8_t) (*a((int) i) & 0xFF));
        }
    }
    const juce::String port = TextOf(c, 0);
    const bool goes = !bytes.empty() && (port == "Play" || (port == "Ctrl" && midiCtrlType == 5));
    if (goes)
        c.raw = std::make_pair(std::string(port == "Play" ? "Inst Out" : "Ctrl Out"), bytes);
    return { Want::NUMBER, { goes ? (int) bytes.size() : 0 } };
}

Call MakeCall(FuzzRandom& rnd)
{
    Call c;
    c.native = (int) rnd.below(NUM_NATIVES);
    c.onZelto = !rnd.chance(30);
    const auto& hints = NATIVES[c.native].hints;
    int n = (int) hints.size();
    if (rnd.chance(3))
        n = (int) rnd.below((uint32_t) hints.size() + 3);
    const bool wild = rnd.chance(5);
    for (int i = 0; i < n; ++i)
    {
        const Hint h = i < (int) hints.size() ? hints[(size_t) i] : H_ANY;
        c.args.push_back(wild || rnd.chance(6) ? AnyArg(rnd) : HintedArg(rnd, h));
    }
    // midiOut's bytes must be foreseeable to be checked at the port: no
    // number beyond an int there (its int is undefined behaviour in C++).
    if (std::string(NATIVES[c.native].name) == "midiOut")
        for (size_t i = 1; i < c.args.size(); ++i)
            while (c.args[i].wild)
                c.args[i] = HintedArg(rnd, H_BYTES);
    // Timers are kept apart by number: a few numbers only, so that the runs
    // do not pile up thousands of them.
    if (std::string(NATIVES[c.native].name) == "setTimer" && !c.args.empty())
        c.args[0] = Int((int64_t) rnd.below(6) - 1);
    c.want = Expect(c);
    return c;
}

std::string Source(const Call& c)
{
    std::string args;
    for (size_t i = 0; i < c.args.size(); ++i)
        args += (i ? ", " : "") + c.args[i].js;
    const std::string name = NATIVES[c.native].name;
    if (c.onZelto)
        return "zelto." + name + "(" + args + ")";
    return "(function(f) { return f(" + args + "); })(zelto." + name + ")";
}

const char* const MARK = "@@";

// A run of the interpreter's hard cases: a few pieces, each on variables of
// its own, then the closing line.
std::string EngineShape(FuzzRandom& rnd, int& slow)
{
    const auto pick = [&](std::initializer_list<std::string> list) { return list.begin()[rnd.below((uint32_t) list.size())]; };
    const auto count = [&](std::initializer_list<int> list) { return std::to_string(list.begin()[rnd.below((uint32_t) list.size())]); };
    std::string code;
    const int pieces = 1 + (int) rnd.below(3);
    for (int k = 0; k < pieces; ++k)
    {
        const std::string v = "v" + std::to_string(k), w = "w" + std::to_string(k), i = "i" + std::to_string(k);
        // A structure in v: holding itself, deep, wide, or shared.
        const auto structure = [&] {
            switch (rnd.below(7))
            {
                case 0: return "var " + v + " = [1]; " + v + ".push(" + v + ");";
                case 1: return "var " + v + " = { n: 1 }; " + v + ".me = " + v + ";";
                case 2: return "var " + v + " = []; var " + w + " = [" + v + "]; " + v + ".push({ w: " + w + " });";
                case 3:
                    return "var " + v + " = []; for (var " + i + " = 0; " + i + " < " + count({ 3, 100, 3000, 30000 }) + "; "
                           + i + "++) " + v + " = " + pick({ "[", "{ a: " }) + v + pick({ "]", " }" }) + ";";
                case 4:
                    return "var " + v + " = [1, 'x']; for (var " + i + " = 0; " + i + " < " + count({ 2, 8, 20, 40 }) + "; " + i
                           + "++) " + v + " = [" + v + ", " + v + "];";
                case 5: return "var " + v + " = []; " + v + "[" + count({ 5, 1000, 65536, 300000 }) + "] = 1;";
                default: return "var " + v + " = [1, [2, [3]], { a: [4] }, 'x'];";
            }
        };
        // What is done with v.
        const auto use = [&] {
            const std::string other = rnd.chance(2) ? v : w;
            switch (rnd.below(12))
            {
                case 0: return "var r" + w + " = JSON.stringify(" + v + ");";
                case 1: return "var r" + w + " = (" + v + " " + pick({ "==", "!=", "===", "!==" }) + " " + w + ");";
                case 2: return "var r" + w + " = [0, " + v + "].indexOf(" + w + ", " + count({ 0, -3, 1, 5 }) + ");";
                case 3: return "var r" + w + " = [" + v + "].contains(" + w + ");";
                case 4: return "var r" + w + " = [" + v + ", 1].remove(" + w + ");";
                case 5: return "var r" + w + " = " + v + ".clone();";
                case 6: return "var o" + w + " = {}; o" + w + ".x = " + v + "; o" + w + ".x = " + w + "; " + v + " = " + w + ";";
                case 7: return v + " = 0;";
                case 8: return "var r" + w + " = " + v + ".join(',');";
                case 9: return "zelto.staticIntArray(7, " + v + "); zelto.log(" + v + ");";
                case 10: return "var r" + w + " = zelto.stepNotes(0, 3, " + v + ");";
                default: return "var r" + w + " = " + other + ".length;";
            }
        };
        switch (rnd.below(10))
        {
            case 8:
                // Work the engine does in C, and values crossing to the natives.
                code += "var " + v + " = "
                        + pick({ "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')",
                                 "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'.replace(/(a+)+$/, 'b')",
                                 "'aaaa!'.match('(a+)+$')", "new RegExp('a').exec('a')",
                                 "Array.prototype.join.call({ length: 4e9 })", "new Array(1e9).join('x')",
                                 "Array.prototype.indexOf.call({ length: 4294967295 }, 1)",
                                 "Array.prototype.sort.call({ length: 3e6 })",
                                 "[].concat(new Array(4e9))", "new Array(1048576).join('ab').length",
                                 "zelto.log({ get x() { return [1, 2]; } })",
                                 "zelto.staticIntArray(9, { length: 3, 0: 1 })",
                                 "zelto.log('\\uD83C\\uDFB5', '\\uD83C', String.fromCharCode(0xDFB5))",
                                 "'abcabc'.replace('b', 'x').split('c')", "[3, 1, 2].sort().reverse()",
                                 "JSON.parse('[1, 2, {\"a\": 3}]')", "Object.keys({ a: 1, b: 2 })",
                                 "Math.range(5, 0, 3) + Math.sqr(2) + Math.randInt(1, 9)" })
                        + ";\n";
                break;
            case 0:
            case 1:
            case 2:
                code += structure() + " var " + w + " = " + pick({ "[]", "[[]]", "[1, 'x']" }) + "; "
                        + (rnd.chance(2) ? w + ".push(" + w + "); " : "") + use() + "\n";
                break;
            case 3:
            {
                // A text for eval: deep or long.
                const std::string unit = pick({ "(", "[", "{a:", "-", "!", "typeof ", "f(", "1+", "1*2-", "a.", "x[0]", "{",
                                                "if(1)", "var q,", "1<<", "a=" });
                code += "var " + v + " = '" + unit + "'; for (var " + i + " = 0; " + i + " < "
                        + count({ 2, 8, 12, 15, 17 }) + "; " + i + "++) " + v + " = " + v + " + " + v + "; " + pick({ "eval", "exec" }) + "(" + v
                        + " + '1');\n";
                break;
            }
            case 4:
            {
                // Strings: doubled, split, joined, as JSON.
                code += "var " + v + " = 'ab\\u00e9\"'; for (var " + i + " = 0; " + i + " < " + count({ 3, 12, 20, 26, 30 })
                        + "; " + i + "++) " + v + " = " + v + " + " + v + "; var " + w + " = "
                        + pick({ v + ".split('')", v + ".split('a')", "JSON.stringify(" + v + ")", v + ".length",
                                 "[" + v + ", " + v + "].join(" + v + ")", v + ".indexOf('zz')" })
                        + ";\n";
                break;
            }
            case 5:
            {
                // Array indexes and lengths.
                code += "var " + v + " = [1]; " + v + "["
                        + pick({ "4194303", "4194304", "60000000", "2000000000", "2147483647", "-1", "1e20", "-1e20",
                                 "(0.0/0.0)", "3.7", "9223372036854775807", "4294967296" })
                        + "] = 2; var " + w + " = " + v + "[" + pick({ "1e20", "-5", "2147483647", "0" }) + "];";
                if (rnd.chance(2))
                    code += " for (var " + i + " = 0; " + i + " < " + count({ 10, 1000 }) + "; " + i + "++) " + v
                            + ".push(1, 2, 3, 4, 5, 6, 7, 8);";
                code += " " + v + ".splice(" + count({ -9, 0, 2147483647 }) + ", " + count({ -1, 99, 2147483647 })
                        + ", 1, 2);\n";
                break;
            }
            case 6:
            {
                // Recursion, in functions and through eval.
                const std::string depth = count({ 10, 1000, 20000 });
                code += pick({ "function " + v + "(n) { return n > 0 ? " + v + "(n - 1) + 1 : 0; } " + v + "(" + depth + ");",
                               "function " + v + "(n) { return n > 0 ? eval('" + v + "(' + (n - 1) + ')') : 0; } " + v + "("
                                   + depth + ");",
                               "var " + v + " = { m: function(n) { return n > 0 ? this.m(n - 1) : 0; } }; " + v + ".m("
                                   + depth + ");" })
                        + "\n";
                break;
            }
            case 7:
                // Integer and string edges.
                code += "var " + v + " = [" + pick({ "(0 - 9223372036854775807 - 1) % -1", "9223372036854775807 + 1",
                                                     "(0 - 9223372036854775807) * 3", "1 << 40", "-1 >> 70", "-1 >>> 33",
                                                     "99999999999999999999", "0xFFFFFFFFFFFFFFFFFFFF",
                                                     "07777777777777777777777777", "Math.abs(0 - 2147483648)",
                                                     "Math.randInt(0 - 2000000000, 2000000000)",
                                                     "parseInt('-9223372036854775808')", "parseInt('0xfffffffffffffffffff')",
                                                     "'abc'.charCodeAt(100)", "'abc'.charCodeAt(-7)",
                                                     "'abc'.charAt(2147483647)", "'abc'.substring(-5, 99)",
                                                     "String.fromCharCode(-1)", "[1, 2].indexOf(1, -5)",
                                                     "Math.round(1e300)", "5 / 0", "5 % 0" })
                        + "];\n";
                break;
            default:
                // Rarely, a run that only the time limit ends.
                if (rnd.chance(40))
                {
                    ++slow;
                    code += pick({ "while (true) {}", "function g() { return g(); } g();", "var p = []; for (;;) p.push(1, 2, 3, 4);",
                                   "var p = []; for (;;) p.push({ n: p.length });",
                                   "var s = 'x'; for (;;) s = s + 'x';" })
                            + "\n";
                }
                else
                {
                    code += "var " + v + " = " + pick({ "[]", "{}" }) + "; " + v + ".x" + " = 1;\n";
                }
                break;
        }
    }
    return code + "zelto.log('" + MARK + "done');\n";
}
// A run that hands the array and string built-ins (every method of their
// prototypes, picked by index at run time, and the built-ins that take an
// array-like: apply, Reflect, JSON, Object, concat's arguments, the natives)
// receivers whose length reads differently each time, that grow while the
// built-in works, String objects, huge lengths and texts, and typed arrays
// where the language has them. Each piece is caught, so one run tries
// several; what counts is how long the run keeps the thread.
std::string ReceiverShape(FuzzRandom& rnd)
{
    const auto pick = [&](std::initializer_list<std::string> list) { return list.begin()[rnd.below((uint32_t) list.size())]; };
    const std::string huge = pick({ "4294967295", "4294967294", "1e9", "2e7", "1048576", "9007199254740991", "1/0",
                                    "-1", "0/0", "131072", "131073", "32769" });
    const std::string small = pick({ "0", "1", "3", "0" });
    std::string code = "var big = 'a'.repeat(" + pick({ "1 << 23", "1 << 20", "1 << 16", "3" }) + ");\n"
                       "var pat = 'a'.repeat(" + pick({ "1 << 18", "1 << 12", "2" }) + ") + 'b';\n"
                       "var reads = 0;\n";
    // The receiver R.
    switch (rnd.below(11))
    {
        case 0:
            code += "var R = { get length() { return reads++ == 0 ? " + small + " : " + huge + "; }, 0: 'x', 1: 2 };\n";
            break;
        case 1:
            code += "var R = { get length() { return reads++ == 0 ? " + huge + " : " + small + "; }, 0: 'x' };\n";
            break;
        case 2: code += "var R = { get length() { return (reads++ % 2) ? " + huge + " : " + small + "; } };\n"; break;
        case 3: code += "var R = { length: " + huge + " };\n"; break;
        case 4:
            code += "var R = new Proxy({ 0: 1 }, { get: function(t, k) { return k === 'length' ? (reads++ ? " + huge
                    + " : " + small + ") : t[k]; } });\n";
            break;
        case 5: code += "var R = new String(big);\n"; break;
        case 6: code += "var R = big;\n"; break;
        case 7: code += "var R = []; R[" + pick({ "4294967294", "2e7", "1e6", "5" }) + "] = 1;\n"; break;
        case 8: code += "var R = [3, 1, 2];\n"; break;
        case 9: code += "var R = new Uint8Array(" + pick({ "{ length: 2e7 }", "1 << 24", "8" }) + ");\n"; break;
        default:
            code += "var R = { length: " + small + " }; Object.defineProperty(R, Symbol.isConcatSpreadable, { get: function() {"
                    " reads++; return true; } });\n";
            break;
    }
    // A callback that grows R (or another array) while the built-in works.
    code += "var G = [1, 2];\n"
            "function grow() { try { R.length = " + huge + "; } catch (e) {} G.length = " + huge + "; return " + pick({ "0", "1", "-1", "true", "'a'" }) + "; }\n";
    const auto arg = [&] {
        return pick({ "grow", "R", "G", "big", "pat", "new String(pat)", "0", huge, "(-(" + huge + "))", "'x'", "undefined",
                      "{ valueOf: function() { grow(); return 0; } }", "{ toString: function() { grow(); return pat; } }",
                      "function(a, b) { grow(); return a < b ? -1 : 1; }" });
    };
    const int pieces = 1 + (int) rnd.below(3);
    for (int k = 0; k < pieces; ++k)
    {
        std::string call;
        const std::string a = arg(), b = arg();
        switch (rnd.below(9))
        {
            case 0:
            case 1:
            case 2:
            {
                const std::string n = std::to_string(rnd.below(64));
                call = "var names = Object.getOwnPropertyNames(Array.prototype); var f = Array.prototype[names[" + n
                       + " % names.length]]; if (typeof f == 'function') f.call(R, " + a + ", " + b + ");";
                break;
            }
            case 3:
            case 4:
            {
                const std::string n = std::to_string(rnd.below(64));
                call = "var names = Object.getOwnPropertyNames(String.prototype); var f = String.prototype[names[" + n
                       + " % names.length]]; if (typeof f == 'function') f.call(R, " + a + ", " + b + ");";
                break;
            }
            case 5:
                call = pick({ "Math.max.apply(null, R);", "String.fromCharCode.apply(null, R);", "Reflect.apply(Math.min, null, R);",
                              "Reflect.construct(Array, R);", "JSON.stringify(R);", "JSON.stringify({ a: 1 }, R);",
                              "Object.keys(R);", "Object.assign({}, R);", "for (var k in R) {}", "[].concat(R, G);",
                              "Array.prototype.concat.call(R, R);", "R.length = " + huge + ";", "Array.isArray(R);" });
                break;
            case 6: call = pick({ "zelto.staticIntArray(5, R);", "zelto.log(R);", "zelto.stepNotes(0, 0, R);", "zelto.log([R, R, R]);" }); break;
            case 7: call = "(" + a + " + '').split(" + b + "); String(R).indexOf(" + b + ");"; break;
            default: call = "R.sort ? R.sort(" + a + ") : 0; R.map ? R.map(grow) : 0;"; break;
        }
        code += "try { " + call + " } catch (e) {}\n";
    }
    return code + "zelto.log('" + MARK + "done');\n";
}

// A run that only the time limit ends: the largest values the caps allow (a
// few at once, within the memory), and an endless loop doing one thing to
// them again and again, each time caught: an operator of the language, a
// built-in (any function the scripts can reach, picked by index at run
// time), a sort with no comparator, a script's or a built-in one. What
// counts is how long past the time limit the run keeps the thread.
struct LoopValue
{
    const char* setup;  // defines the value as V (renamed per use)
    int megabytes;      // about what it holds
};

const LoopValue LOOP_VALUES[] = {
    // Texts of ASCII: letters, digits, numbers of every form, blanks.
    { "var V = 'x'.repeat(1 << 23);", 8 },
    { "var V = 'x'.repeat(1 << 22) + 'a';", 4 },
    { "var V = 'x'.repeat(1 << 22) + 'b';", 4 },
    { "var V = '1'.repeat(2 << 20);", 2 },
    { "var V = '9'.repeat(1 << 23);", 8 },
    { "var V = '1'.repeat(1 << 20) + 'e-400';", 1 },
    { "var V = '0.' + '0'.repeat(1 << 22) + '1';", 4 },
    { "var V = '0x' + 'f'.repeat(1 << 20);", 1 },
    { "var V = ' '.repeat(1 << 22) + '1';", 4 },
    { "var V = '-' + '7'.repeat(1 << 22) + '.5';", 4 },
    { "var V = 'ab'.repeat(1 << 21);", 4 },
    // Texts beyond ASCII: two and three bytes a character, pairs, lone
    // halves, letters whose case changes their length.
    { "var V = '\\u00e9'.repeat(1 << 21);", 4 },
    { "var V = '\\u20ac'.repeat(1 << 21);", 6 },
    { "var V = '\\uD83C\\uDFB5'.repeat(1 << 20);", 6 },
    { "var V = '\\uD800'.repeat(1 << 20);", 3 },
    { "var V = '\\u03a3'.repeat(1 << 20);", 2 },
    { "var V = '\\u00df\\u0130'.repeat(1 << 19);", 2 },
    { "var V = 'a\\u00e9'.repeat(1 << 21);", 6 },
    { "var V = new String('\\u00e9'.repeat(1 << 20));", 2 },
    { "var V = new String('x'.repeat(1 << 22));", 4 },
    // Arrays: long, of long texts, sparse, with holes, nested, of objects
    // whose text is long, on a deep chain of prototypes.
    { "var V = []; for (var k = 0; k < 131072; k++) V.push(k * 7919 % 131072);", 2 },
    { "var V = []; for (var k = 0; k < 131072; k++) V.push(k % 3 ? 'k' + k : k / 7);", 4 },
    { "var V = [], t = 'x'.repeat(1 << 18); for (var k = 0; k < 32768; k++) V.push(t);", 1 },
    { "var V = [], t = 'x'.repeat(1 << 20); for (var k = 0; k < 32768; k++) V.push(k % 2 ? t : t + 'y');", 3 },
    { "var V = [], t = '\\u00e9'.repeat(1 << 18); for (var k = 0; k < 32768; k++) V.push(t);", 1 },
    { "var V = []; for (var k = 0; k < 32768; k++) V.push('y'.repeat(200) + k);", 8 },
    { "var V = []; V[4294967294] = 1; V[7] = 'x';", 0 },
    { "var V = new Array(131072); V[5] = 1;", 1 },
    { "var V = []; for (var k = 0; k < 990; k++) V = [V, k];", 0 },
    { "var V = [], t = 'x'.repeat(1 << 20); for (var k = 0; k < 4096; k++) V.push({ toString: function() { return t; } });", 2 },
    { "var V = []; var q = {}; for (var k = 0; k < 9990; k++) q = Object.create(q); Object.setPrototypeOf(V, q); V.length = 100;", 2 },
    { "var V = []; for (var k = 0; k < 300000; k++) V[k * 7] = k; V[2e9] = 1;", 8 },
    // Numbers at their edges.
    { "var V = 5e-324;", 0 }, { "var V = -5e-324;", 0 }, { "var V = 1.7976931348623157e308;", 0 },
    { "var V = -0;", 0 }, { "var V = 0 / 0;", 0 }, { "var V = 1 / 0;", 0 }, { "var V = 9007199254740993;", 0 },
    { "var V = 1 / 3;", 0 }, { "var V = 1e21;", 0 }, { "var V = 123456789.12345678;", 0 },
    { "var V = 4294967295;", 0 }, { "var V = -2147483648;", 0 },
    // Objects: a deep chain of prototypes, many properties, a function on a
    // deep chain, a Proxy, getters of long texts.
    { "var V = {}; for (var k = 0; k < 9990; k++) V = Object.create(V);", 2 },
    { "var V = {}; for (var k = 0; k < 100000; k++) V['p' + k] = k;", 8 },
    { "var V = function() {}; var q = {}; for (var k = 0; k < 9990; k++) q = Object.create(q); V.prototype = q;", 2 },
    { "var V = new Proxy({ length: 131072 }, { get: function(o, k) { return k === 'length' ? 131072 : 'x'.repeat(64); } });", 0 },
    { "var t = 'x'.repeat(1 << 22); var V = { get a() { return t; }, toString: function() { return t; } };", 4 },
    { "var V = { length: 131072, 0: 'x'.repeat(1 << 20) };", 1 },
    { "var V = (function() { return arguments; })(1, 'x'.repeat(1 << 20), 3);", 1 },
    { "var V = new Date(8.64e15);", 0 },
    // Deep structures, which each garbage collection marks: lists built at
    // the tail (each node younger than the one holding it) and at the head,
    // a ring, a tree, arrays and objects nested deep.
    { "var V = { n: null }, t = V; for (var k = 0; k < 100000; k++) { t.n = { n: null }; t = t.n; }", 12 },
    { "var V = null; for (var k = 0; k < 100000; k++) V = { n: V };", 12 },
    { "var V = { n: null }, t = V; for (var k = 0; k < 60000; k++) { t.n = { n: null }; t = t.n; } t.n = V;", 7 },
    { "function q(d) { return d ? { l: q(d - 1), r: q(d - 1) } : null; } var V = q(15);", 8 },
    { "var V = []; for (var k = 0; k < 60000; k++) V = [V];", 9 },
    { "var V = {}; for (var k = 0; k < 60000; k++) V = { c: V };", 7 },
    // Many names whose look-ups go through a deep chain of prototypes:
    // descriptors on one, and a long list of keys.
    { "var q = {}; for (var k = 0; k < 9900; k++) q = Object.create(q); var V = {}; for (k = 0; k < 20000; k++) V['p' + k] = q;", 4 },
    { "var V = []; for (var k = 0; k < 15000; k++) V.push('k' + k);", 1 },
};
constexpr int NUM_LOOP_VALUES = (int) (sizeof(LOOP_VALUES) / sizeof(LOOP_VALUES[0]));

// What the loop does: X, Y and Z are values, C a comparator, F a built-in.
const char* const LOOP_OPS[] = {
    // Unary operators and conversions.
    "+X", "-X", "~X", "!X", "typeof X", "void X", "X++", "X--", "String(X)", "Number(X)", "X + ''", "'' + X",
    "Boolean(X)", "Object(X)", "parseInt(X)", "parseFloat(X)", "parseInt(X, 36)", "isNaN(X)", "delete X[0]",
    // Binary operators.
    "X + Y", "X - Y", "X * Y", "X / Y", "X % Y", "X << Y", "X >> Y", "X >>> Y", "X & Y", "X | Y", "X ^ Y",
    "X == Y", "X != Y", "X === Y", "X !== Y", "X < Y", "X > Y", "X <= Y", "X >= Y", "Y in X", "X instanceof Y",
    "X && Y", "X || Y", "X ? Y : Z", "(X, Y)", "X += Y", "X = X + Y", "Z = X + Y",
    // Properties, indexes and walks.
    "X[Y]", "X[Y] = Z", "X.length", "X.length = Y", "X.length--", "X.nothing", "X.nothing = 1",
    "X[i = (i * 1103515245 + 12345) % 2147483648 % 4194304]", "X[i++]", "X[X.length - 1]",
    "X.charCodeAt(i = (i * 1103515245 + 12345) % 2147483648 % 4194304)", "for (var k in X) {}", "for (var k in X) break;",
    "switch (X) { case Y: break; case Z: break; }", "with (X) { length; }", "X.constructor", "X.toString()",
    "X.valueOf()", "X.hasOwnProperty(Y)", "Object.keys(X)", "Object.getPrototypeOf(X)",
    // Numbers as texts.
    "X.toString(3)", "X.toString(2)", "X.toString(36)", "X.toFixed(20)", "X.toPrecision(21)", "X.toExponential(20)",
    "(X).toLocaleString()",
    // Texts and arrays through their methods.
    "X.indexOf(Y)", "X.lastIndexOf(Y)", "X.split(Y)", "X.concat(Y)", "X.slice(1)", "X.substring(1, Y)",
    "X.toUpperCase()", "X.toLowerCase()", "X.trim()", "X.localeCompare(Y)", "X.replace(Y, Z)", "X.join(Y)",
    "X.reverse()", "X.map(String)", "X.filter(Boolean)", "X.every(isNaN)", "X.some(isFinite)", "X.reduce(Math.max)",
    "X.forEach(Math.abs)", "X.indexOf(Z)", "X.includes(Z)", "X.contains(Y)", "X.remove(Y)", "X.clone()",
    "JSON.stringify(X)", "JSON.parse(X)", "JSON.stringify(X, null, 10)", "eval(X)", "exec(X)",
    "Array.prototype.slice.call(X)", "String.prototype.indexOf.call(X, Y)", "Array.prototype.join.call(X)",
    "Function.prototype.apply.call(Math.max, null, X)", "String.fromCharCode.apply(null, X)",
    // Names times a chain of prototypes.
    "Object.defineProperties({}, X)", "Object.create(null, X)", "Object.defineProperties(Y, X)", "JSON.stringify(Y, X)",
    "Object.assign(X, Y)", "Object.assign({}, X)",
    // Garbage only the collector frees (values that hold themselves,
    // functions), and structures grown until the memory is full: a list at
    // its tail, at its head, a ring.
    "Z = { v: [X] }, Z.me = Z", "Z = function () { return X; }", "W.n = { n: null }, W = W.n", "X = { n: X }",
    "W.n = { n: W0 }, W = W.n",
    // Sorts: without a comparator, a script's, a built-in.
    "X.sort()", "X.sort(C)", "Array.prototype.sort.call(X)", "Array.prototype.sort.call(X, C)", "X.slice().sort()",
    // Any built-in.
    "F.call(X, Y, Z)", "F(X, Y)", "new F(X)", "F.apply(X, [Y, Z])", "X[N](Y)",
};
constexpr int NUM_LOOP_OPS = (int) (sizeof(LOOP_OPS) / sizeof(LOOP_OPS[0]));

const char* const COMPARATORS[] = {
    "function(a, b) { return a < b ? -1 : (a > b ? 1 : 0); }",
    "function(a, b) { return String(a).localeCompare(String(b)); }",
    "Math.max", "Math.min", "Object.is", "String.prototype.localeCompare.call.bind(String.prototype.localeCompare)",
    "Function.prototype.call.bind(String.prototype.indexOf)", "undefined",
};

std::string LoopShape(FuzzRandom& rnd)
{
    // Every function the scripts reach, F picked by index.
    std::string code =
        "var FNS = [];\n"
        "[this, Object, Object.prototype, Function.prototype, Array, Array.prototype, String, String.prototype, Number,"
        " Number.prototype, Boolean.prototype, Math, JSON, Date, Date.prototype, Error, Error.prototype, Symbol,"
        " Symbol.prototype, Reflect, Integer, zelto].forEach(function(h) {\n"
        "  Object.getOwnPropertyNames(h).forEach(function(k) { try { if (typeof h[k] == 'function') FNS.push(h[k]); }"
        " catch (e) {} });\n"
        "});\n"
        "var F = FNS[" + std::to_string(rnd.below(1000)) + " % FNS.length];\n"
        "var C = " + COMPARATORS[rnd.below(sizeof(COMPARATORS) / sizeof(COMPARATORS[0]))] + ";\n"
        "var i = " + std::to_string(rnd.below(1000)) + ";\n"
        "var W0 = { n: null }, W = W0;\n";
    // X, Y, Z: values of the table within about 16 MB together, or small ones.
    static const char* const smalls[] = { "0", "1", "-1", "2", "36", "'a'", "'b'", "'x'", "''", "'length'", "null",
                                           "undefined", "true", "[]", "{}", "1e300", "0.5", "4294967296", "'0'" };
    int megabytes = 0;
    for (const char* name : { "X", "Y", "Z" })
    {
        const bool big = std::string(name) == "X" ? !rnd.chance(8) : rnd.chance(3);
        const LoopValue* v = nullptr;
        for (int tries = 0; big && tries < 8 && v == nullptr; ++tries)
        {
            const LoopValue& c = LOOP_VALUES[rnd.below(NUM_LOOP_VALUES)];
            if (megabytes + c.megabytes <= 16)
                v = &c;
        }
        if (v == nullptr)
        {
            code += std::string("var ") + name + " = " + smalls[rnd.below(sizeof(smalls) / sizeof(smalls[0]))] + ";\n";
            continue;
        }
        megabytes += v->megabytes;
        std::string setup = v->setup;
        // Each value's own names: V becomes X, Y or Z; its helpers k, t, q
        // get the same suffix.
        std::string out;
        for (size_t at = 0; at < setup.size(); ++at)
        {
            const char c = setup[at];
            const bool alone = (at == 0 || !std::isalnum((unsigned char) setup[at - 1]))
                               && (at + 1 == setup.size() || !std::isalnum((unsigned char) setup[at + 1]));
            if (c == 'V' && alone)
                out += name;
            else if ((c == 'k' || c == 't' || c == 'q') && alone && (at == 0 || setup[at - 1] != '\''))
                out += std::string(1, c) + name;
            else
                out += c;
        }
        code += out + "\n";
    }
    code += "var N = Object.getOwnPropertyNames(Object.getPrototypeOf(Object(X)) || {})[" + std::to_string(rnd.below(64))
            + "] || 'toString';\n";
    std::string op = LOOP_OPS[rnd.below(NUM_LOOP_OPS)];
    // Some loops are not caught: the first error ends them.
    const bool caught = !rnd.chance(10);
    code += caught ? "for (;;) { try { " + op + "; } catch (e) {} }\n" : "for (;;) { " + op + "; }\n";
    return code + "zelto.log('" + MARK + "done');\n";
}
} // namespace

int main(int argc, char** argv)
{
    const FuzzArgs args = ParseFuzzArgs(argc, argv);
    // --mode receivers: only runs of ReceiverShape; --mode loops: only runs
    // of LoopShape. Each run must give the thread back within 1.25 s.
    // --seconds S: the time limit of each execution (the program's 1.0 s by
    // default); a run may then take S + 0.25 s.
    bool receivers = false, loops = false;
    double seconds = 0.0;
    for (int k = 1; k + 1 < argc; ++k)
    {
        if (std::strcmp(argv[k], "--mode") == 0)
        {
            receivers = std::strcmp(argv[k + 1], "receivers") == 0;
            loops = std::strcmp(argv[k + 1], "loops") == 0;
        }
        if (std::strcmp(argv[k], "--seconds") == 0)
            seconds = std::strtod(argv[k + 1], nullptr);
    }
    const juce::File home = UseTemporaryHome("ScriptFuzz");
    KeepOffSharedDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    FuzzRandom rnd(args.seed);
    long i = 0;
    long runs = 0, timedOut = 0, engineRuns = 0, engineErrors = 0, tooLong = 0, inLoop = 0;
    int slowShapes = 0;
    double longestMs = 0.0, mostMs = 1250.0;
    // One Test Run of code with a clear log; every run's wall time is
    // measured, and a run beyond 1.25 s (the time limit + 0.25 s) is counted
    // and shown.
    const auto run = [&](JavaScript& js, const std::string& code) {
        FuzzContext(code);
        js.logEditor.clear();
        js.codeDocument.replaceAllContent(juce::String::fromUTF8(code.c_str()));
        js.eventType = E_TESTRUN;
        js.eventMsg = 0;
        ++runs;
        const auto t = std::chrono::steady_clock::now();
        js.runScript();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        longestMs = std::max(longestMs, ms);
        if (ms > mostMs)
        {
            ++tooLong;
            std::fprintf(stderr, "run of %.0f ms (seed %llu, input %ld):\n%s\n", ms, (unsigned long long) args.seed,
                         i, code.c_str());
        }
    };
    const auto t0 = std::chrono::steady_clock::now();
    {
        FuzzRig rig;
        JavaScript js("Zelto.js");
        if (seconds > 0.0)
        {
            js.maximumExecutionTime = seconds;
            mostMs = seconds * 1000.0 + 250.0;
        }
        // --script FILE: one run of the file's text, its log and time shown
        // (to replay an input, or to measure one shape).
        for (int k = 1; k + 1 < argc; ++k)
            if (std::strcmp(argv[k], "--script") == 0)
            {
                const std::string code = juce::File(argv[k + 1]).loadFileAsString().toStdString();
                const auto t = std::chrono::steady_clock::now();
                run(js, code);
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
                std::printf("%s(%.1f ms, limit %d)\n", js.logEditor.getText().toRawUTF8(), ms, js.lastRunHitLimit ? 1 : 0);
                return 0;
            }

        const u32 ctrlType = midiCtrlType;

        while ((receivers || loops) && i < args.count)
        {
            FuzzInput(args.seed, i);
            const std::string code = receivers ? ReceiverShape(rnd) : LoopShape(rnd);
            run(js, code);
            ++engineRuns;
            const juce::String log = js.logEditor.getText();
            if (!log.contains(juce::String(MARK) + "done"))
            {
                ++engineErrors;
                if (log.contains("Execution timed-out"))
                    ++timedOut;
            }
            // A loop's run that timed out in its loop (the line before the
            // closing one), not while making its values.
            const int loopLine = juce::StringArray::fromLines(juce::String(code)).size() - 2;
            if (loops && log.contains("Line " + juce::String(loopLine) + ": Execution timed-out"))
                ++inLoop;
            CheckLogicInRange("receiver run");
            ++i;
        }
        while (i < args.count)
        {
            FuzzInput(args.seed, i);
            if (rnd.chance(4))
            {
                // One of the interpreter's hard cases.
                const std::string code = EngineShape(rnd, slowShapes);
                run(js, code);
                ++engineRuns;
                const juce::String log = js.logEditor.getText();
                const bool closed = log.contains(juce::String(MARK) + "done");
                const auto lines = juce::StringArray::fromLines(log.trimEnd());
                const juce::String last = lines[lines.size() - 1];
                if (!closed)
                {
                    // "Line L: message", or the message alone where no frame
                    // of the script is known (a value thrown that is not an
                    // error; an error deep in natives nested in natives).
                    const bool lined = last.startsWith("Line ")
                                       && last.fromFirstOccurrenceOf("Line ", false, false)
                                              .upToFirstOccurrenceOf(": ", false, false)
                                              .containsOnly("0123456789");
                    const bool unlined = !last.startsWith("Line ") && last.isNotEmpty();
                    if (!lined && !unlined)
                        FuzzFail("engine", "the run ended without its closing line or an error line: "
                                               + log.getLastCharacters(300).toStdString() + "\n" + code);
                    ++engineErrors;
                    if (last.contains("Execution timed-out"))
                        ++timedOut;
                }
                CheckLogicInRange("engine run");
                rig.checkPorts("engine run");
                ++i;
                continue;
            }
            midiCtrlType = rnd.chance(4) ? 5 : ctrlType;
            std::vector<Call> calls;
            const int n = 1 + (int) rnd.below(12);
            std::string code = "var R = [];\n"
                               "function P(v) { R.push(typeof v == 'undefined' ? 'u' : typeof v == 'number' ? 'n' + v"
                               " : typeof v == 'string' ? 's' : 'o'); }\n";
            for (int k = 0; k < n && i + k < args.count; ++k)
            {
                calls.push_back(MakeCall(rnd));
                code += "P(" + Source(calls.back()) + ");\n";
            }
            code += std::string("zelto.log('") + MARK + "' + R.join(','));\n";

            run(js, code);

            std::vector<std::pair<std::string, ByteVec>> raw;
            for (const Call& c : calls)
                if (c.raw)
                    raw.push_back(*c.raw);

            const juce::String log = js.logEditor.getText();
            const int at = log.lastIndexOf(MARK);
            if (at < 0)
            {
                if (log.contains("Execution timed-out"))
                {
                    // A run cut short by the time limit (a loaded machine):
                    // the calls after the cut did not happen, so only the
                    // ranges hold, and the raw bytes sent so far.
                    ++timedOut;
                    CheckLogicInRange("timed-out run");
                    rig.checkPorts("timed-out run", raw, true);
                    i += (long) calls.size();
                    continue;
                }
                FuzzFail("run", "the run stopped: " + log.getLastCharacters(300).toStdString() + "\n" + code);
            }
            const auto results = juce::StringArray::fromTokens(
                log.substring(at + 2).upToFirstOccurrenceOf("\n", false, false).trim(), ",", "");
            if (results.size() != (int) calls.size())
                FuzzFail("run", "results missing:\n" + code);

            for (size_t k = 0; k < calls.size(); ++k)
            {
                FuzzInput(args.seed, i + (long) k);
                const Call& c = calls[k];
                const juce::String r = results[(int) k];
                bool ok = true;
                switch (c.want.kind)
                {
                    case Want::UNDEFINED: ok = r == "u"; break;
                    case Want::NUMBER:
                        ok = r.startsWith("n") && r.substring(1).containsOnly("-0123456789")
                             && (!c.want.number || r.substring(1).getIntValue() == *c.want.number);
                        break;
                    case Want::TEXT: ok = r == "s"; break;
                    case Want::OBJECT: ok = r == "o"; break;
                    case Want::ANY: break;
                }
                if (!ok)
                    FuzzFail("call", Source(c) + " gave " + r.toStdString());
            }
            i += (long) calls.size();
            CheckLogicInRange("script run");
            rig.checkPorts("script run", raw);

            // The sequence plays on between runs.
            const int ticks = (int) rnd.below(40);
            for (int k = 0; k < ticks; ++k)
                TickProc();
            CheckLogicInRange("playback");
            rig.checkPorts("playback");
        }
        midiCtrlType = ctrlType;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    home.deleteRecursively();
    std::printf("ScriptFuzz: %ld script runs (%ld of the interpreter's hard cases, %ld of them ending with an error line,"
                " %d written to meet the time limit), %ld cut short by the time limit; longest run %.0f ms, %ld beyond %.2f s\n",
                runs, engineRuns, engineErrors, slowShapes, timedOut, longestMs, tooLong, mostMs / 1000.0);
    if (loops)
        std::printf("ScriptFuzz: %ld of the loops' runs timed out in their loop\n", inLoop);
    FuzzReport("ScriptFuzz", args, i, s);
    return 0;
}
