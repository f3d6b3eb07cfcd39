#include "script/DukDialect.h"
#include "script/DukChainWork.h"
#include "script/DukErrors.h"
#include "script/DukGuardedBuiltins.h"
#include "script/DukRun.h"
#include "script/DukText.h"
#include <cmath>
#include <vector>

namespace Duk
{
void DefineHidden(duk_context* ctx, duk_idx_t obj, const char* name)
{
    obj = duk_normalize_index(ctx, obj);
    duk_push_string(ctx, name);
    duk_swap_top(ctx, -2);
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE
                               | DUK_DEFPROP_CLEAR_ENUMERABLE);
}

void DefineFunction(duk_context* ctx, duk_idx_t obj, const char* name, duk_c_function f, duk_idx_t nargs, int magic,
                    duk_int_t length)
{
    obj = duk_normalize_index(ctx, obj);
    duk_push_c_function(ctx, f, nargs);
    if (magic != 0)
        duk_set_magic(ctx, -1, magic);
    // Its name and length as the engine's own functions have them (read-only,
    // not enumerable): its source text names it.
    const duk_uint_t attributes = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_CLEAR_WRITABLE | DUK_DEFPROP_CLEAR_ENUMERABLE
                                  | DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE;
    duk_push_string(ctx, "name");
    duk_push_string(ctx, name);
    duk_def_prop(ctx, -3, attributes);
    duk_push_string(ctx, "length");
    duk_push_int(ctx, length >= 0 ? length : (nargs == DUK_VARARGS ? 0 : nargs));
    duk_def_prop(ctx, -3, attributes);
    DefineHidden(ctx, obj, name);
}

void DefineInPlaceOf(duk_context* ctx, duk_idx_t obj, const char* name, duk_c_function f, int magic)
{
    obj = duk_normalize_index(ctx, obj);
    duk_int_t length = 0;
    if (duk_get_prop_string(ctx, obj, name) && duk_is_function(ctx, -1))
    {
        duk_get_prop_string(ctx, -1, "length");
        length = duk_get_int(ctx, -1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    DefineFunction(ctx, obj, name, f, DUK_VARARGS, magic, length);
}

namespace
{
// --- Math ------------------------------------------------------------------
duk_ret_t MathRandInt(duk_context* ctx)
{
    // From the first up to (not including) the larger of the two.
    const double from = std::trunc(duk_to_number(ctx, 0)), to = std::trunc(duk_to_number(ctx, 1));
    if (!std::isfinite(from) || !std::isfinite(to) || to <= from)
    {
        duk_push_number(ctx, std::isfinite(from) ? from : 0.0);
        return 1;
    }
    const double r = juce::Random::getSystemRandom().nextDouble();
    duk_push_number(ctx, std::floor(from + r * (to - from)));
    return 1;
}
duk_ret_t MathRange(duk_context* ctx)
{
    // The value kept within [low, high].
    const double v = duk_to_number(ctx, 0), low = duk_to_number(ctx, 1), high = duk_to_number(ctx, 2);
    duk_push_number(ctx, v < low ? low : (high < v ? high : v));
    return 1;
}
duk_ret_t MathOne(duk_context* ctx)
{
    const double x = duk_to_number(ctx, 0);
    double r = 0.0;
    switch (duk_get_current_magic(ctx))
    {
        case 1: r = x * x; break;
        case 2: r = x * (180.0 / juce::MathConstants<double>::pi); break;
        case 3: r = x * (juce::MathConstants<double>::pi / 180.0); break;
        case 4: r = x > 0 ? 1.0 : (x < 0 ? -1.0 : x); break;
        case 5: r = std::sinh(x); break;
        case 6: r = std::cosh(x); break;
        case 7: r = std::tanh(x); break;
        case 8: r = std::asinh(x); break;
        case 9: r = std::acosh(x); break;
        case 10: r = std::atanh(x); break;
        default: break;
    }
    duk_push_number(ctx, r);
    return 1;
}

// --- Values by value: contains, remove, clone -------------------------------
// Arrays are equal when their elements are, in order; other values when they
// are strictly equal.
bool SameValue(duk_context* ctx, duk_idx_t a, duk_idx_t b, int depth, int& steps)
{
    a = duk_normalize_index(ctx, a);
    b = duk_normalize_index(ctx, b);
    CheckTime(ctx, ++steps);
    if (duk_strict_equals(ctx, a, b))
        return true;
    if (!duk_is_array(ctx, a) || !duk_is_array(ctx, b))
        return false;
    if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
        duk_range_error(ctx, "Recursion too deep comparing arrays");
    const duk_size_t n = duk_get_length(ctx, a);
    if (n != duk_get_length(ctx, b))
        return false;
    if ((double) n > DukEngine::MAX_WALK_LENGTH)
        duk_range_error(ctx, "array too long to compare");
    duk_require_stack(ctx, 4);
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
    {
        duk_get_prop_index(ctx, a, i);
        duk_get_prop_index(ctx, b, i);
        const bool same = SameValue(ctx, -2, -1, depth + 1, steps);
        duk_pop_2(ctx);
        if (!same)
            return false;
    }
    return true;
}

double WalkLength(duk_context* ctx, duk_idx_t obj)
{
    duk_get_prop_string(ctx, obj, "length");
    const double length = (double) duk_to_uint32(ctx, -1);
    duk_pop(ctx);
    if (length > DukEngine::MAX_WALK_LENGTH)
        duk_range_error(ctx, "array too long (more than %d elements)", (int) DukEngine::MAX_WALK_LENGTH);
    return length;
}

// The value (argument 0) and `this` as an object (at 1); the elements to walk.
double ThisToWalk(duk_context* ctx)
{
    duk_set_top(ctx, 1);
    duk_push_this(ctx);
    duk_to_object(ctx, 1);
    return WalkLength(ctx, 1);
}

duk_ret_t ArrayContains(duk_context* ctx)
{
    const double n = ThisToWalk(ctx);
    int steps = 0;
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
    {
        duk_get_prop_index(ctx, 1, i);
        const bool same = SameValue(ctx, -1, 0, 0, steps);
        duk_pop(ctx);
        if (same)
        {
            duk_push_true(ctx);
            return 1;
        }
    }
    duk_push_false(ctx);
    return 1;
}

duk_ret_t ArrayRemove(duk_context* ctx)
{
    // Every element equal to the value goes; the rest close up in order.
    const double n = ThisToWalk(ctx);
    int steps = 0;
    duk_uarridx_t kept = 0;
    for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
    {
        duk_get_prop_index(ctx, 1, i);
        if (SameValue(ctx, -1, 0, 0, steps))
        {
            duk_pop(ctx);
            continue;
        }
        duk_put_prop_index(ctx, 1, kept++);
    }
    duk_push_number(ctx, (double) kept);
    duk_put_prop_string(ctx, 1, "length");
    return 0;
}

// A deep copy of arrays and plain objects; anything else is itself.
void PushClone(duk_context* ctx, duk_idx_t idx, int depth, std::vector<void*>& path, int& count)
{
    idx = duk_normalize_index(ctx, idx);
    if (!duk_is_object(ctx, idx) || duk_is_function(ctx, idx))
    {
        duk_dup(ctx, idx);
        return;
    }
    CheckTime(ctx, ++count);
    if (count > DukEngine::MAX_CLONE_VALUES)
        duk_range_error(ctx, "value too large to clone");
    if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
        duk_range_error(ctx, "Recursion too deep cloning a value");
    void* self = duk_get_heapptr(ctx, idx);
    for (void* p : path)
        if (p == self)
            duk_type_error(ctx, "cannot clone a value that holds itself");
    path.push_back(self);
    duk_require_stack(ctx, 4);
    if (duk_is_array(ctx, idx))
    {
        const double n = WalkLength(ctx, idx);
        const duk_idx_t copy = duk_push_array(ctx);
        for (duk_uarridx_t i = 0; i < (duk_uarridx_t) n; ++i)
        {
            duk_get_prop_index(ctx, idx, i);
            PushClone(ctx, -1, depth + 1, path, count);
            duk_put_prop_index(ctx, copy, i);
            duk_pop(ctx);
        }
    }
    else
    {
        const duk_idx_t copy = duk_push_object(ctx);
        duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
        while (duk_next(ctx, -1, 1))
        {
            PushClone(ctx, -1, depth + 1, path, count);
            duk_remove(ctx, -2);        // the original value: key, clone
            duk_put_prop(ctx, copy);
        }
        duk_pop(ctx);
    }
    path.pop_back();
}

duk_ret_t ObjectClone(duk_context* ctx)
{
    duk_push_this(ctx);
    std::vector<void*> path;
    int count = 0;
    PushClone(ctx, -1, 0, path, count);
    return 1;
}

// --- Output for the developer: dump (the object as JSON) and trace ----------
// The value at idx as JSON, made within the memory JSON.stringify may add.
void EncodeJson(duk_context* ctx, duk_idx_t idx)
{
    const CallCap cap(RunOf(ctx), DukEngine::MAX_JSON_BYTES);
    duk_json_encode(ctx, idx);
}

// The text on top into the debug output (a long one cut, as in the log).
void OutputText(duk_context* ctx)
{
    const juce::String text = DukEngine::ShortenedForLog(TimedTextAt(ctx, -1));
    CheckTimeNow(ctx);
    juce::Logger::outputDebugString(text);
}

duk_ret_t ObjectDump(duk_context* ctx)
{
    duk_push_this(ctx);
    EncodeJson(ctx, -1);
    OutputText(ctx);
    return 0;
}
duk_ret_t GlobalTrace(duk_context* ctx)
{
    duk_set_top(ctx, 1);
    duk_dup(ctx, 0);
    if (!duk_is_string(ctx, -1))
        EncodeJson(ctx, -1);
    OutputText(ctx);
    return 0;
}

// --- charToInt, Integer.parseInt, exec --------------------------------------
duk_ret_t GlobalCharToInt(duk_context* ctx)
{
    // The code of the first character (a whole character beyond the BMP):
    // made of no more than the bytes of a pair of halves.
    duk_to_string(ctx, 0);
    duk_size_t size = 0;
    const char* data = duk_get_lstring(ctx, 0, &size);
    const juce::String s = FromEngineText(data, juce::jmin(size, (duk_size_t) 6));
    duk_push_number(ctx, (double) s[0]);
    return 1;
}

duk_ret_t IntegerParseInt(duk_context* ctx)
{
    // "0x..." is hexadecimal, a leading 0 octal, anything else decimal: the
    // leading digits after blanks and a minus, as a 64-bit integer.
    duk_to_string(ctx, 0);
    const juce::String s = TimedTextAt(ctx, 0).trim();
    juce::int64 v = 0;
    if (s[0] == '0' && s[1] == 'x')
        v = s.substring(2).getHexValue64();
    else
    {
        auto p = s.getCharPointer();
        const bool negative = *p == '-';
        if (negative)
            ++p;
        const int base = s[0] == '0' ? 8 : 10;
        uint64_t u = 0;
        for (; *p >= '0' && *p < (juce::juce_wchar) ('0' + base); ++p)
            u = u * (uint64_t) base + (uint64_t) (*p - '0');
        v = (juce::int64) (negative ? 0 - u : u);
    }
    CheckTimeNow(ctx);
    duk_push_number(ctx, (double) v);
    return 1;
}

duk_ret_t GlobalExec(duk_context* ctx)
{
    // The text as a program of its own in the global scope.
    duk_set_top(ctx, 1);
    duk_to_string(ctx, 0);
    duk_push_string(ctx, "exec");
    duk_compile(ctx, 0);
    duk_call(ctx, 0);
    return 0;
}

// --- Regular expressions: refused -------------------------------------------
// The engine's matcher runs in C, unbounded by the time limit, for up to a
// billion steps: scripts get a clear error instead.
constexpr const char* NO_REGEXP = "regular expressions are not supported in Zelto scripts";
} // namespace

duk_ret_t RegExpRefused(duk_context* ctx) { return duk_type_error(ctx, "%s", NO_REGEXP); }

duk_ret_t SetUpDialect(duk_context* ctx, void*)
{
    duk_push_global_object(ctx);                           // [global]

    // Math extras, and what the engine lacks of the standard set.
    duk_get_prop_string(ctx, -1, "Math");                  // [global Math]
    DefineFunction(ctx, -1, "randInt", MathRandInt, 2);
    DefineFunction(ctx, -1, "range", MathRange, 3);
    struct One { const char* name; int magic; };
    for (auto o : { One { "sqr", 1 }, One { "toDegrees", 2 }, One { "toRadians", 3 } })
        DefineFunction(ctx, -1, o.name, MathOne, 1, o.magic);
    for (auto o : { One { "sign", 4 }, One { "sinh", 5 }, One { "cosh", 6 }, One { "tanh", 7 }, One { "asinh", 8 },
                    One { "acosh", 9 }, One { "atanh", 10 } })
    {
        if (!duk_has_prop_string(ctx, -1, o.name))
            DefineFunction(ctx, -1, o.name, MathOne, 1, o.magic);
    }
    duk_pop(ctx);                                          // [global]

    // Integer.parseInt, charToInt, trace, exec.
    duk_push_object(ctx);
    DefineFunction(ctx, -1, "parseInt", IntegerParseInt, 1);
    DefineHidden(ctx, -2, "Integer");
    DefineFunction(ctx, -1, "charToInt", GlobalCharToInt, 1);
    DefineFunction(ctx, -1, "trace", GlobalTrace, 1);
    DefineFunction(ctx, -1, "exec", GlobalExec, 1);

    // Objects: clone, dump.
    duk_get_prop_string(ctx, -1, "Object");
    duk_get_prop_string(ctx, -1, "prototype");             // [global Object proto]
    DefineFunction(ctx, -1, "clone", ObjectClone, 0);
    DefineFunction(ctx, -1, "dump", ObjectDump, 0);
    duk_pop_2(ctx);

    // Arrays: contains, remove, and the bound on walking methods.
    duk_get_prop_string(ctx, -1, "Array");
    duk_get_prop_string(ctx, -1, "prototype");             // [global Array proto]
    DefineFunction(ctx, -1, "contains", ArrayContains, 1);
    DefineFunction(ctx, -1, "remove", ArrayRemove, 1);
    duk_pop_2(ctx);

    // Built-ins doing much work in one call, bounded.
    GuardBuiltins(ctx);
    BoundChainWork(ctx);

    // No regular expressions.
    duk_get_prop_string(ctx, -1, "String");
    duk_get_prop_string(ctx, -1, "prototype");             // [global String proto]
    DefineInPlaceOf(ctx, -1, "match", RegExpRefused);
    DefineInPlaceOf(ctx, -1, "search", RegExpRefused);
    duk_pop_2(ctx);
    duk_get_prop_string(ctx, -1, "RegExp");
    duk_get_prop_string(ctx, -1, "prototype");             // [global RegExp proto]
    DefineInPlaceOf(ctx, -1, "exec", RegExpRefused);
    DefineInPlaceOf(ctx, -1, "test", RegExpRefused);
    duk_pop_2(ctx);
    DefineInPlaceOf(ctx, -1, "RegExp", RegExpRefused);

    // Every error the engine makes passes our note of its limits.
    duk_get_prop_string(ctx, -1, "Duktape");
    duk_push_c_function(ctx, ErrorCreated, 1);
    duk_put_prop_string(ctx, -2, "errCreate");
    duk_pop(ctx);

    // The engine's own object is not part of the language scripts get, nor
    // are binary data and what makes it: typed arrays copy and fill in C,
    // beyond the time check.
    for (const char* name : { "Duktape", "ArrayBuffer", "DataView", "Int8Array", "Uint8Array", "Uint8ClampedArray",
                              "Int16Array", "Uint16Array", "Int32Array", "Uint32Array", "Float32Array", "Float64Array",
                              "TextEncoder", "TextDecoder", "CBOR" })
        duk_del_prop_string(ctx, -1, name);

    duk_pop(ctx);
    return 0;
}
} // namespace Duk
