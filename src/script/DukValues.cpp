/*
 * Carries values between the engine and the program's juce::var form around calls of the program's
 * natives. CallNative is the entry for each native: it converts the arguments with ToVar, calls
 * the native and pushes its result with PushVar. ToVar recurses through the script's value,
 * bounded by count, depth, text bytes and the time, and it refuses cycles. PushVar recurses the
 * other way under a depth bound. Failures caught in C++ become engine errors only after the call's
 * own objects are gone.
 */
#include "script/DukValues.h"
#include "script/DukRun.h"
#include "script/DukText.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Duk
{
namespace
{
juce::var NumberVar(double d)
{
    // An integral number is an int (an int64 where it needs one).
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
    {
        // 3.0 gives an int and 5e9 an int64, while 2.5, NaN and Infinity stay doubles.
        const auto i = (juce::int64) d;
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return juce::var((int) i);
        return juce::var(i);
    }
    return juce::var(d);
}

// The state shared by the recursion of one call: the heap pointers of the objects on the way down,
// and a count of objects, items and properties across all arguments.
struct ToVar
{
    duk_context* ctx;
    std::vector<void*> path;
    int count = 0;

    // Every text is copied, however often the value refers to it: its bytes
    // count against the engine's memory, and each copy looks at the time.
    void TakeText(duk_idx_t idx)
    {
        duk_size_t size = 0;
        duk_get_lstring(ctx, idx, &size);
        Run& run = RunOf(ctx);
        run.bridgeBytes += (size_t) size;
        // The heap's bytes plus every text taken in this call must stay within the engine's memory
        // limit. Past it, the limit is noted for the run and a range error is raised.
        if (run.bytes + run.bridgeBytes > DukEngine::MEMORY_LIMIT)
        {
            run.limitReached = true;
            duk_range_error(ctx, "value too large for a native of the program (alloc failed)");
        }
        if (size >= 4096)
            CheckTimeNow(ctx);
    }

    // A long text's conversion is work of its own: the time between its
    // parts and after it.
    juce::var TextVar(duk_idx_t idx)
    {
        TakeText(idx);
        return TimedTextAt(ctx, idx);
    }

    juce::var operator()(duk_idx_t idx, int depth)
    {
        // Normalized first, since the recursion pushes values and would shift a negative index.
        idx = duk_normalize_index(ctx, idx);
        switch (duk_get_type(ctx, idx))
        {
            case DUK_TYPE_NONE:
            case DUK_TYPE_UNDEFINED: return juce::var::undefined();
            case DUK_TYPE_NULL: return juce::var();
            case DUK_TYPE_BOOLEAN: return juce::var((bool) duk_get_boolean(ctx, idx));
            case DUK_TYPE_NUMBER: return NumberVar(duk_get_number(ctx, idx));
            case DUK_TYPE_STRING:
                if (duk_is_symbol(ctx, idx))
                    return juce::var::undefined();
                return TextVar(idx);
            case DUK_TYPE_OBJECT: break;
            case DUK_TYPE_LIGHTFUNC:
            // Values with no var counterpart (lightfuncs, buffers, and functions below) arrive as
            // empty objects.
            case DUK_TYPE_BUFFER: return juce::var(new juce::DynamicObject());
            default: return juce::var::undefined();
        }
        if (duk_is_function(ctx, idx))
            return juce::var(new juce::DynamicObject());
        // A String object is its text (not an object of one property per
        // character).
        if (duk_get_prop_string(ctx, idx, "\x82" "Value") && duk_is_string(ctx, -1) && !duk_is_symbol(ctx, -1))
        {
            juce::var text = TextVar(-1);
            duk_pop(ctx);
            return text;
        }
        // duk_get_prop_string pushes a value even on a miss, so that one is popped too.
        duk_pop(ctx);

        // Each object counts once, and each of its items or properties once more. An array of 10
        // numbers counts 11.
        if (++count > DukEngine::MAX_BRIDGE_VALUES)
            duk_range_error(ctx, "value too large for a native of the program");
        if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
            duk_range_error(ctx, "value nested too deeply for a native of the program");
        // path holds only the objects on the way down, so a cycle is refused. An object shared by
        // two branches is simply converted twice.
        void* self = duk_get_heapptr(ctx, idx);
        for (void* p : path)
            if (p == self)
                duk_type_error(ctx, "cyclic value passed to a native of the program");
        path.push_back(self);

        juce::var result;
        if (duk_is_array(ctx, idx))
        {
            const double length = (double) duk_get_length(ctx, idx);
            // Bounded before storage is reserved, so a sparse array with a huge length is refused
            // without allocating for it.
            if (length > DukEngine::MAX_BRIDGE_VALUES)
                duk_range_error(ctx, "value too large for a native of the program");
            juce::Array<juce::var> items;
            items.ensureStorageAllocated((int) length);
            for (duk_uarridx_t i = 0; i < (duk_uarridx_t) length; ++i)
            {
                // CheckTime looks at the time when the count reaches a multiple of 256.
                CheckTime(ctx, ++count);
                if (count > DukEngine::MAX_BRIDGE_VALUES)
                    duk_range_error(ctx, "value too large for a native of the program");
                duk_get_prop_index(ctx, idx, i);
                items.add((*this)(-1, depth + 1));
                duk_pop(ctx);
            }
            result = juce::var(std::move(items));
        }
        else
        {
            juce::DynamicObject::Ptr object(new juce::DynamicObject());
            // Only own enumerable properties are visited. duk_next with true pushes each key and
            // then its value.
            duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
            while (duk_next(ctx, -1, 1))
            {
                CheckTime(ctx, ++count);
                if (count > DukEngine::MAX_BRIDGE_VALUES)
                    duk_range_error(ctx, "value too large for a native of the program");
                const juce::String key = TextAt(ctx, -2);
                juce::var value = (*this)(-1, depth + 1);
                // An empty key gets no property, though its value is still converted and counted.
                if (key.isNotEmpty())
                    object->setProperty(juce::Identifier(key), value);
                duk_pop_2(ctx);
            }
            duk_pop(ctx);
            result = juce::var(object.get());
        }
        path.pop_back();
        return result;
    }
};

} // namespace

// Each level of arrays and objects goes one deeper, and at MAX_BRIDGE_DEPTH a range error is
// raised, which also ends a cycle among the program's objects. An int64 goes through a double.
void PushVar(duk_context* ctx, const juce::var& v, int depth)
{
    if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
        duk_range_error(ctx, "value nested too deeply from a native of the program");
    if (v.isUndefined())
        duk_push_undefined(ctx);
    else if (v.isVoid())
        duk_push_null(ctx);
    else if (v.isBool())
        duk_push_boolean(ctx, (bool) v);
    else if (v.isInt())
        duk_push_int(ctx, (int) v);
    else if (v.isInt64())
        duk_push_number(ctx, (double) (juce::int64) v);
    else if (v.isDouble())
        duk_push_number(ctx, (double) v);
    else if (v.isString())
        PushText(ctx, v.toString());
    else if (const auto* items = v.getArray())
    {
        // Room for the container and one item: each item is pushed and then put in place, which
        // pops it.
        duk_require_stack(ctx, 2);
        const duk_idx_t arr = duk_push_array(ctx);
        duk_uarridx_t i = 0;
        for (const auto& item : *items)
        {
            PushVar(ctx, item, depth + 1);
            duk_put_prop_index(ctx, arr, i++);
        }
    }
    else if (auto* object = v.getDynamicObject())
    {
        duk_require_stack(ctx, 2);
        const duk_idx_t obj = duk_push_object(ctx);
        for (const auto& p : object->getProperties())
        {
            // Methods have no counterpart in the engine's form and are left out.
            if (p.value.isMethod())
                continue;
            PushVar(ctx, p.value, depth + 1);
            duk_put_prop_string(ctx, obj, p.name.toString().toRawUTF8());
        }
    }
    else
        duk_push_undefined(ctx);
}

// The function's magic number selects the native in run.natives. Failures inside the block are
// copied into the fixed buffer and raised only after the block closes, so args, result and self
// are destroyed and bridgeBytes restored before the engine's error.
duk_ret_t CallNative(duk_context* ctx)
{
    CheckTimeNow(ctx);
    char failure[256] = {};
    bool tooLarge = false;
    {
        Run& run = RunOf(ctx);
        // The texts of this call count until it returns.
        const RestoredOnExit<size_t> bridged(run.bridgeBytes);
        const auto& fn = run.natives[(size_t) duk_get_current_magic(ctx)];
        const duk_idx_t n = duk_get_top(ctx);

        juce::var self;
        // this is matched by heap pointer against the registered objects. Any other this leaves
        // self void.
        duk_push_this(ctx);
        if (duk_is_object(ctx, -1))
        {
            void* p = duk_get_heapptr(ctx, -1);
            for (const auto& r : run.objects)
                if (r.heapPtr == p)
                    self = juce::var(r.object.get());
        }
        duk_pop(ctx);

        juce::Array<juce::var> args;
        juce::var result;
        try
        {
            args.ensureStorageAllocated((int) n);
            // One converter for all arguments, so its count and path span the whole call.
            ToVar convert { ctx, {} };
            for (duk_idx_t i = 0; i < n; ++i)
                args.add(convert(i, 0));
        }
        catch (const std::bad_alloc&)
        {
            // The program's memory ran out: a limit of the run.
            run.limitReached = tooLarge = true;
            // The buffer starts zeroed and at most 255 bytes are copied, so every message stays
            // terminated.
            std::strncpy(failure, "value too large for a native of the program (alloc failed)", sizeof(failure) - 1);
        }
        // The arguments' conversion, and below the native's own work, may
        // take a while with long texts: the time after each.
        if (failure[0] == 0)
            CheckTimeNow(ctx);
        try
        {
            if (failure[0] == 0)
                result = fn(juce::var::NativeFunctionArgs(self, args.begin(), args.size()));
        }
        catch (const std::bad_alloc&)
        {
            run.limitReached = true;
            std::strncpy(failure, "Out of memory", sizeof(failure) - 1);
        }
        catch (const std::exception& e)
        {
            std::strncpy(failure, e.what(), sizeof(failure) - 1);
            // An empty message still gets a text, since an empty buffer reads as success.
            if (failure[0] == 0)
                std::strncpy(failure, "Error in a native of the program", sizeof(failure) - 1);
        }
        catch (...)
        {
            std::strncpy(failure, "Error in a native of the program", sizeof(failure) - 1);
        }
        if (failure[0] == 0)
        {
            // Checked before pushing, so a native that ran past the deadline ends the execution
            // instead of returning.
            CheckTimeNow(ctx);
            PushVar(ctx, result);
            return 1;
        }
    }
    // Only a conversion that ran out of memory gives a range error. A failure of the native gives
    // a generic error.
    if (tooLarge)
        return duk_range_error(ctx, "%s", failure);
    return duk_generic_error(ctx, "%s", failure);
}
} // namespace Duk
