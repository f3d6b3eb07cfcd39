#include "script/DukBridge.h"
#include <duktape.h>
#include <pthread.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// ===========================================================================
// The run's limits, the heap's user data
// ===========================================================================
struct DukEngine::Run
{
    duk_context* ctx = nullptr;

    // Time: the deadline of the execution in progress; once it has passed
    // the check keeps saying so until the execution is over, so that no
    // script can catch its way past it.
    double deadlineMs = 0.0;
    bool timedOut = false;
    // Memory held (each block's size is kept in front of it) and whether an
    // allocation was refused during the execution in progress.
    size_t bytes = 0;
    // A lower cap for the built-in call in progress (0: none).
    size_t callCap = 0;
    // Blocks allocated (every so many small ones look at the time).
    unsigned allocCount = 0;
    bool allocRefused = false;
    bool fatal = false;

    // The natives of the registered objects, by index (the functions'
    // "magic" number), and the objects with their heap pointers.
    std::vector<juce::var::NativeFunction> natives;
    struct Registered
    {
        void* heapPtr;
        juce::DynamicObject::Ptr object;
    };
    std::vector<Registered> objects;

    // The script's own file name in errors.
    std::string fileName;
};

namespace
{
using Run = DukEngine::Run;

double NowMs() { return juce::Time::getMillisecondCounterHiRes(); }

Run& RunOf(duk_context* ctx)
{
    duk_memory_functions f;
    duk_get_memory_functions(ctx, &f);
    return *static_cast<Run*>(f.udata);
}

// Every so many steps of our own loops over a script's values, the time.
void CheckTime(duk_context* ctx, int step)
{
    if ((step & 4095) != 0)
        return;
    Run& run = RunOf(ctx);
    if (run.timedOut || NowMs() > run.deadlineMs)
    {
        run.timedOut = true;
        duk_range_error(ctx, "execution timeout");
    }
}

// ---------------------------------------------------------------------------
// The allocator: a cap on the memory of one engine. It also keeps the time:
// a single instruction can copy a long text, and the engine checks the time
// only every so many instructions, so past the deadline a large block is
// refused (small ones still come, for the error that ends the execution).
constexpr size_t LARGE_BLOCK = (size_t) 4 << 10;

bool LateForLargeBlock(Run& run, size_t size)
{
    if (!run.timedOut)
    {
        if (size < LARGE_BLOCK && (++run.allocCount & 63) != 0)
            return false;
        if (NowMs() <= run.deadlineMs)
            return false;
        run.timedOut = true;
    }
    // Small blocks still come: refusing them makes the engine collect its
    // garbage again and again, and its next time check is near.
    return size >= LARGE_BLOCK;
}

struct alignas(16) BlockHeader
{
    size_t size;
};

void* Alloc(void* udata, duk_size_t size)
{
    auto& run = *static_cast<Run*>(udata);
    if (size == 0)
        return nullptr;
    if (LateForLargeBlock(run, size))
    {
        run.allocRefused = true;
        return nullptr;
    }
    const size_t cap = run.callCap != 0 ? run.callCap : DukEngine::MEMORY_LIMIT;
    if (size > cap || run.bytes + size > cap)
    {
        run.allocRefused = true;
        return nullptr;
    }
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (block == nullptr)
    {
        run.allocRefused = true;
        return nullptr;
    }
    block->size = size;
    run.bytes += size;
    return block + 1;
}

void Free(void* udata, void* ptr)
{
    if (ptr == nullptr)
        return;
    auto* block = static_cast<BlockHeader*>(ptr) - 1;
    static_cast<Run*>(udata)->bytes -= block->size;
    std::free(block);
}

void* Realloc(void* udata, void* ptr, duk_size_t size)
{
    if (ptr == nullptr)
        return Alloc(udata, size);
    if (size == 0)
    {
        Free(udata, ptr);
        return nullptr;
    }
    auto& run = *static_cast<Run*>(udata);
    auto* block = static_cast<BlockHeader*>(ptr) - 1;
    const size_t old = block->size;
    if (size > old && LateForLargeBlock(run, size))
    {
        run.allocRefused = true;
        return nullptr;
    }
    const size_t cap = run.callCap != 0 ? run.callCap : DukEngine::MEMORY_LIMIT;
    if (size > old && (size > cap || run.bytes - old + size > cap))
    {
        run.allocRefused = true;
        return nullptr;
    }
    auto* moved = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + size));
    if (moved == nullptr)
    {
        run.allocRefused = true;
        return nullptr;
    }
    moved->size = size;
    run.bytes = run.bytes - old + size;
    return moved + 1;
}

// ---------------------------------------------------------------------------
// The native stack: the engine goes no deeper than this address on the
// thread that runs it, which leaves room below for the natives and the
// framework's work they do.
constexpr size_t STACK_RESERVE = (size_t) 1 << 20;
constexpr size_t STACK_MOST = (size_t) 6 << 20;
thread_local const char* stackLimit = nullptr;

void SetStackLimit()
{
    // The thread's stack does not move: find its lowest address once.
    thread_local const char* lowest = nullptr;
    thread_local bool known = false;
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (!known)
    {
        known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0)
        {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                lowest = static_cast<const char*>(addr);
            pthread_attr_destroy(&attr);
        }
    }
    const char* limit = here - STACK_MOST;
    if (lowest != nullptr && here > lowest + STACK_RESERVE && limit < lowest + STACK_RESERVE)
        limit = lowest + STACK_RESERVE;
    stackLimit = limit;
}
} // namespace

int ZeltoScriptTimedOut(void* udata)
{
    auto& run = *static_cast<Run*>(udata);
    if (!run.timedOut && NowMs() > run.deadlineMs)
        run.timedOut = true;
    return run.timedOut ? 1 : 0;
}

int ZeltoScriptStackLow(void)
{
    return stackLimit != nullptr && static_cast<const char*>(__builtin_frame_address(0)) < stackLimit ? 1 : 0;
}

void ZeltoScriptFatalNote(void* udata, const char* msg)
{
    if (udata != nullptr)
        static_cast<Run*>(udata)->fatal = true;
    juce::Logger::outputDebugString(juce::String("Script engine fatal error: ") + (msg != nullptr ? msg : ""));
}

namespace
{
// ===========================================================================
// Text: the engine keeps characters beyond the Basic Multilingual Plane as
// surrogate pairs, each half a 3-byte sequence (CESU-8); the program keeps
// UTF-8.
// ===========================================================================

// One character of extended UTF-8 at p (before end): its code and length;
// -1 for a byte that starts nothing valid.
int32_t Decode(const unsigned char* p, const unsigned char* end, int& length)
{
    const unsigned char c = p[0];
    length = 1;
    if (c < 0x80)
        return c;
    int n;
    int32_t code;
    if ((c & 0xE0) == 0xC0) { n = 2; code = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; code = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; code = c & 0x07; }
    else return -1;
    if (end - p < n)
        return -1;
    for (int i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (p[i] & 0x3F);
    }
    length = n;
    return code;
}

void Encode(uint32_t code, std::string& out)
{
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        out += (char) (0xC0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xE0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3F));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
}

// The engine's text as valid UTF-8: pairs joined, lone halves and bytes that
// start nothing as U+FFFD.
juce::String FromEngineText(const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    bool plain = true;
    for (const auto* q = p; q < end; ++q)
        if (*q >= 0x80)
        {
            plain = false;
            break;
        }
    if (plain)
        return juce::String(juce::CharPointer_ASCII(data), (size_t) size);
    std::string out;
    out.reserve(size);
    while (p < end)
    {
        int n;
        int32_t code = Decode(p, end, n);
        p += n;
        if (code >= 0xD800 && code <= 0xDBFF && p < end)
        {
            int m;
            const int32_t low = Decode(p, end, m);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                p += m;
            }
        }
        if (code < 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            code = 0xFFFD;
        Encode((uint32_t) code, out);
    }
    return juce::String::fromUTF8(out.data(), (int) out.size());
}

juce::String TextAt(duk_context* ctx, duk_idx_t idx)
{
    duk_size_t size = 0;
    const char* data = duk_get_lstring(ctx, idx, &size);
    return data != nullptr ? FromEngineText(data, size) : juce::String();
}

// UTF-8 (valid, as the program's strings are) in the engine's form.
void PushUtf8(duk_context* ctx, const char* data, size_t size)
{
    bool astral = false;
    for (size_t i = 0; i < size; ++i)
        if ((unsigned char) data[i] >= 0xF0)
        {
            astral = true;
            break;
        }
    if (!astral)
    {
        duk_push_lstring(ctx, data, size);
        return;
    }
    std::string out;
    out.reserve(size + size / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end)
    {
        int n;
        int32_t code = Decode(p, end, n);
        p += n;
        if (code < 0)
            code = 0xFFFD;
        if (code >= 0x10000)
        {
            Encode((uint32_t) (0xD800 + ((code - 0x10000) >> 10)), out);
            Encode((uint32_t) (0xDC00 + ((code - 0x10000) & 0x3FF)), out);
        }
        else
            Encode((uint32_t) code, out);
    }
    duk_push_lstring(ctx, out.data(), out.size());
}

void PushText(duk_context* ctx, const juce::String& s)
{
    PushUtf8(ctx, s.toRawUTF8(), s.getNumBytesAsUTF8());
}

// ===========================================================================
// Values across the bridge
// ===========================================================================

juce::var NumberVar(double d)
{
    // An integral number is an int (an int64 where it needs one).
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
    {
        const auto i = (juce::int64) d;
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return juce::var((int) i);
        return juce::var(i);
    }
    return juce::var(d);
}

struct ToVar
{
    duk_context* ctx;
    std::vector<void*> path;
    int count = 0;

    juce::var operator()(duk_idx_t idx, int depth)
    {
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
                return juce::var(TextAt(ctx, idx));
            case DUK_TYPE_OBJECT: break;
            case DUK_TYPE_LIGHTFUNC:
            case DUK_TYPE_BUFFER: return juce::var(new juce::DynamicObject());
            default: return juce::var::undefined();
        }
        if (duk_is_function(ctx, idx))
            return juce::var(new juce::DynamicObject());

        if (++count > DukEngine::MAX_BRIDGE_VALUES)
            duk_range_error(ctx, "value too large for a native of the program");
        if (depth >= DukEngine::MAX_BRIDGE_DEPTH)
            duk_range_error(ctx, "value nested too deeply for a native of the program");
        void* self = duk_get_heapptr(ctx, idx);
        for (void* p : path)
            if (p == self)
                duk_type_error(ctx, "cyclic value passed to a native of the program");
        path.push_back(self);

        juce::var result;
        if (duk_is_array(ctx, idx))
        {
            const double length = (double) duk_get_length(ctx, idx);
            if (length > DukEngine::MAX_BRIDGE_VALUES)
                duk_range_error(ctx, "value too large for a native of the program");
            juce::Array<juce::var> items;
            items.ensureStorageAllocated((int) length);
            for (duk_uarridx_t i = 0; i < (duk_uarridx_t) length; ++i)
            {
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
            duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
            while (duk_next(ctx, -1, 1))
            {
                CheckTime(ctx, ++count);
                if (count > DukEngine::MAX_BRIDGE_VALUES)
                    duk_range_error(ctx, "value too large for a native of the program");
                const juce::String key = TextAt(ctx, -2);
                juce::var value = (*this)(-1, depth + 1);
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

void PushVar(duk_context* ctx, const juce::var& v, int depth = 0)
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
            if (p.value.isMethod())
                continue;
            PushVar(ctx, p.value, depth + 1);
            duk_put_prop_string(ctx, obj, p.name.toString().toRawUTF8());
        }
    }
    else
        duk_push_undefined(ctx);
}

// A native of a registered object: its arguments and `this` as juce::vars,
// its result back. An exception it throws becomes the script's error, thrown
// once every juce value of the call is gone.
duk_ret_t CallNative(duk_context* ctx)
{
    CheckTime(ctx, 0);
    char failure[256] = {};
    {
        Run& run = RunOf(ctx);
        const auto& fn = run.natives[(size_t) duk_get_current_magic(ctx)];
        const duk_idx_t n = duk_get_top(ctx);

        juce::var self;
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
        args.ensureStorageAllocated((int) n);
        ToVar convert { ctx, {} };
        for (duk_idx_t i = 0; i < n; ++i)
            args.add(convert(i, 0));

        juce::var result;
        try
        {
            result = fn(juce::var::NativeFunctionArgs(self, args.begin(), args.size()));
        }
        catch (const std::bad_alloc&)
        {
            std::strncpy(failure, "Out of memory", sizeof(failure) - 1);
        }
        catch (const std::exception& e)
        {
            std::strncpy(failure, e.what(), sizeof(failure) - 1);
            if (failure[0] == 0)
                std::strncpy(failure, "Error in a native of the program", sizeof(failure) - 1);
        }
        catch (...)
        {
            std::strncpy(failure, "Error in a native of the program", sizeof(failure) - 1);
        }
        if (failure[0] == 0)
        {
            PushVar(ctx, result);
            return 1;
        }
    }
    return duk_generic_error(ctx, "%s", failure);
}

// ===========================================================================
// The dialect
// ===========================================================================

// Puts the function on top as a hidden (not enumerable) method of the
// object at idx.
void DefineHidden(duk_context* ctx, duk_idx_t obj, const char* name)
{
    obj = duk_normalize_index(ctx, obj);
    duk_push_string(ctx, name);
    duk_swap_top(ctx, -2);
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE
                               | DUK_DEFPROP_CLEAR_ENUMERABLE);
}

void DefineFunction(duk_context* ctx, duk_idx_t obj, const char* name, duk_c_function f, duk_idx_t nargs, int magic = 0)
{
    obj = duk_normalize_index(ctx, obj);
    duk_push_c_function(ctx, f, nargs);
    if (magic != 0)
        duk_set_magic(ctx, -1, magic);
    DefineHidden(ctx, obj, name);
}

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

duk_ret_t ArrayContains(duk_context* ctx)
{
    duk_set_top(ctx, 1);
    duk_push_this(ctx);
    duk_to_object(ctx, 1);
    const double n = WalkLength(ctx, 1);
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
    duk_set_top(ctx, 1);
    duk_push_this(ctx);
    duk_to_object(ctx, 1);
    const double n = WalkLength(ctx, 1);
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
duk_ret_t ObjectDump(duk_context* ctx)
{
    duk_push_this(ctx);
    duk_json_encode(ctx, -1);
    juce::Logger::outputDebugString(TextAt(ctx, -1));
    return 0;
}
duk_ret_t GlobalTrace(duk_context* ctx)
{
    duk_set_top(ctx, 1);
    duk_dup(ctx, 0);
    if (!duk_is_string(ctx, -1))
        duk_json_encode(ctx, -1);
    juce::Logger::outputDebugString(TextAt(ctx, -1));
    return 0;
}

// --- charToInt, Integer.parseInt, exec --------------------------------------
duk_ret_t GlobalCharToInt(duk_context* ctx)
{
    // The code of the first character (a whole character beyond the BMP).
    duk_to_string(ctx, 0);
    const juce::String s = TextAt(ctx, 0);
    duk_push_number(ctx, (double) s[0]);
    return 1;
}

duk_ret_t IntegerParseInt(duk_context* ctx)
{
    // "0x..." is hexadecimal, a leading 0 octal, anything else decimal: the
    // leading digits after blanks and a minus, as a 64-bit integer.
    duk_to_string(ctx, 0);
    const juce::String s = TextAt(ctx, 0).trim();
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

duk_ret_t RegExpRefused(duk_context* ctx) { return duk_type_error(ctx, "%s", NO_REGEXP); }

bool IsRegExp(duk_context* ctx, duk_idx_t idx)
{
    // Only a regular expression holds compiled bytecode under this internal
    // key, which no script can name.
    return duk_is_object(ctx, idx) && duk_has_prop_string(ctx, idx, "\x82" "Bytecode");
}

// The original of a replaced built-in, kept in the global stash by name.
void PushOriginal(duk_context* ctx, const char* key)
{
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, key);
    duk_remove(ctx, -2);
}

// Calls the original (stash key) with this call's `this` and arguments.
duk_ret_t CallOriginal(duk_context* ctx, const char* key)
{
    const duk_idx_t n = duk_get_top(ctx);
    PushOriginal(ctx, key);
    duk_push_this(ctx);
    for (duk_idx_t i = 0; i < n; ++i)
        duk_dup(ctx, i);
    duk_call_method(ctx, n);
    return 1;
}

// --- Built-ins that do much work in C in one call ---------------------------
// The engine checks the time only every so many instructions, and a built-in
// working in C counts as one: each of these checks the time when called,
// and those that walk a `length` or search a text refuse work that one call
// could not finish within the limit.
enum class Guard
{
    TIME,       // the time only
    WALK,       // the time; `this.length` (and concat's array arguments) bounded
    SORT,       // as WALK, with the shorter bound of a sort
    PATTERN,    // the time; a regular expression as first argument refused
    SEARCH,     // as PATTERN; text length times searched length bounded
    OUTPUT,     // the time; the memory the call may add bounded (a JSON text)
};

struct Guarded
{
    const char* holder;     // a global object, or its prototype when `proto`
    bool proto;
    const char* name;
    Guard guard;
};

const Guarded GUARDED[] = {
    { "Array", true, "concat", Guard::WALK },       { "Array", true, "join", Guard::WALK },
    { "Array", true, "toLocaleString", Guard::WALK }, { "Array", true, "reverse", Guard::WALK },
    { "Array", true, "slice", Guard::WALK },        { "Array", true, "sort", Guard::SORT },
    { "Array", true, "splice", Guard::WALK },       { "Array", true, "shift", Guard::WALK },
    { "Array", true, "unshift", Guard::WALK },      { "Array", true, "indexOf", Guard::WALK },
    { "Array", true, "lastIndexOf", Guard::WALK },  { "Array", true, "every", Guard::WALK },
    { "Array", true, "some", Guard::WALK },         { "Array", true, "forEach", Guard::WALK },
    { "Array", true, "map", Guard::WALK },          { "Array", true, "filter", Guard::WALK },
    { "Array", true, "reduce", Guard::WALK },       { "Array", true, "reduceRight", Guard::WALK },
    { "Array", true, "fill", Guard::WALK },         { "Array", true, "copyWithin", Guard::WALK },
    { "Array", true, "includes", Guard::WALK },     { "Array", true, "find", Guard::WALK },
    { "Array", true, "findIndex", Guard::WALK },
    { "String", true, "replace", Guard::PATTERN },  { "String", true, "split", Guard::PATTERN },
    { "String", true, "indexOf", Guard::SEARCH },   { "String", true, "lastIndexOf", Guard::SEARCH },
    { "String", true, "includes", Guard::SEARCH },  { "String", true, "repeat", Guard::TIME },
    { "String", true, "concat", Guard::TIME },      { "String", true, "slice", Guard::TIME },
    { "String", true, "substring", Guard::TIME },   { "String", true, "substr", Guard::TIME },
    { "String", true, "toUpperCase", Guard::TIME }, { "String", true, "toLowerCase", Guard::TIME },
    { "String", true, "trim", Guard::TIME },        { "String", false, "fromCharCode", Guard::TIME },
    { "JSON", false, "stringify", Guard::OUTPUT },    { "JSON", false, "parse", Guard::TIME },
    { "Object", false, "keys", Guard::TIME },       { "Object", false, "getOwnPropertyNames", Guard::TIME },
    { "Function", true, "apply", Guard::TIME },
};
constexpr int NUM_GUARDED = (int) (sizeof(GUARDED) / sizeof(GUARDED[0]));

// Most text bytes times searched bytes one search may compare.
constexpr double MAX_SEARCH_WORK = 1 << 28;

void StashKey(char (&key)[48], const Guarded& g)
{
    std::snprintf(key, sizeof(key), "%s%s.%s", g.holder, g.proto ? ".prototype" : "", g.name);
}

double LengthOf(duk_context* ctx, duk_idx_t obj)
{
    duk_get_prop_string(ctx, obj, "length");
    const double length = (double) duk_to_uint32(ctx, -1);
    duk_pop(ctx);
    return length;
}

duk_ret_t GuardedBuiltin(duk_context* ctx)
{
    CheckTime(ctx, 0);
    const Guarded& g = GUARDED[duk_get_current_magic(ctx)];
    const duk_idx_t n = duk_get_top(ctx);
    switch (g.guard)
    {
        case Guard::TIME:
        case Guard::OUTPUT: break;
        case Guard::WALK:
        case Guard::SORT:
        {
            const double most = g.guard == Guard::SORT ? DukEngine::MAX_SORT_LENGTH : DukEngine::MAX_WALK_LENGTH;
            duk_push_this(ctx);
            double total = 0.0;
            if (!duk_is_null_or_undefined(ctx, -1))
            {
                duk_to_object(ctx, -1);
                total = LengthOf(ctx, -1);
                // concat walks its array arguments as well.
                if (std::strcmp(g.name, "concat") == 0)
                    for (duk_idx_t i = 0; i < n; ++i)
                        if (duk_is_array(ctx, i))
                            total += LengthOf(ctx, i);
            }
            duk_pop(ctx);
            if (total > most)
                return duk_range_error(ctx, "array too long for %s (more than %d elements)", g.name, (int) most);
            break;
        }
        case Guard::PATTERN:
        case Guard::SEARCH:
            if (n > 0 && IsRegExp(ctx, 0))
                return RegExpRefused(ctx);
            if (g.guard == Guard::SEARCH && n > 0)
            {
                duk_push_this(ctx);
                const bool tooMuch = duk_is_string(ctx, -1) && duk_is_string(ctx, 0)
                                     && (double) duk_get_length(ctx, -1) * (double) duk_get_length(ctx, 0) > MAX_SEARCH_WORK;
                duk_pop(ctx);
                if (tooMuch)
                    return duk_range_error(ctx, "text too long to search for so long a text");
            }
            break;
    }
    char key[48];
    StashKey(key, g);
    if (g.guard != Guard::OUTPUT)
        return CallOriginal(ctx, key);
    // The lower cap lasts for the call, however it ends.
    Run& run = RunOf(ctx);
    struct CallCap
    {
        Run& run;
        size_t saved;
        ~CallCap() { run.callCap = saved; }
    } capped { run, run.callCap };
    const size_t cap = run.bytes + DukEngine::MAX_JSON_BYTES;
    run.callCap = capped.saved != 0 ? juce::jmin(capped.saved, cap) : cap;
    return CallOriginal(ctx, key);
}

// Replaces obj[name] (obj on top) with f, keeping the original in the stash
// under key; nothing when there is no such method.
void Replace(duk_context* ctx, const char* name, const char* key, duk_c_function f, int magic)
{
    if (!duk_get_prop_string(ctx, -1, name) || !duk_is_function(ctx, -1))
    {
        duk_pop(ctx);
        return;
    }
    duk_push_global_stash(ctx);
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, key);
    duk_pop(ctx);
    DefineFunction(ctx, -1, name, f, DUK_VARARGS, magic);
}

// The whole dialect on a fresh heap, in a protected call.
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
    for (int i = 0; i < NUM_GUARDED; ++i)
    {
        const Guarded& g = GUARDED[i];
        duk_get_prop_string(ctx, -1, g.holder);
        if (g.proto)
            duk_get_prop_string(ctx, -1, "prototype");
        char key[48];
        StashKey(key, g);
        Replace(ctx, g.name, key, GuardedBuiltin, i);
        duk_pop_n(ctx, g.proto ? 2 : 1);
    }

    // No regular expressions.
    duk_get_prop_string(ctx, -1, "String");
    duk_get_prop_string(ctx, -1, "prototype");             // [global String proto]
    DefineFunction(ctx, -1, "match", RegExpRefused, DUK_VARARGS);
    DefineFunction(ctx, -1, "search", RegExpRefused, DUK_VARARGS);
    duk_pop_2(ctx);
    duk_get_prop_string(ctx, -1, "RegExp");
    duk_get_prop_string(ctx, -1, "prototype");             // [global RegExp proto]
    DefineFunction(ctx, -1, "exec", RegExpRefused, DUK_VARARGS);
    DefineFunction(ctx, -1, "test", RegExpRefused, DUK_VARARGS);
    duk_pop_2(ctx);
    DefineFunction(ctx, -1, "RegExp", RegExpRefused, DUK_VARARGS);

    // The engine's own object is not part of the language scripts get.
    duk_del_prop_string(ctx, -1, "Duktape");

    duk_pop(ctx);
    return 0;
}

// ---------------------------------------------------------------------------
// Errors

// The line of the first frame of the script in the error's stack, or 0.
int LineInStack(const juce::String& stack, const std::string& fileName)
{
    const juce::String mark = "(" + juce::String(fileName) + ":";
    for (const auto& line : juce::StringArray::fromLines(stack))
    {
        const int at = line.indexOf(mark);
        if (at >= 0)
        {
            const juce::String digits = line.substring(at + mark.length()).initialSectionContainingOnly("0123456789");
            if (digits.isNotEmpty())
                return digits.getIntValue();
        }
    }
    return 0;
}

struct ErrorText
{
    bool timedOut = false;
    juce::String message;
    int line = 0;
};

// The thrown value (on top) as a message and a line; in a protected call,
// since toString and getters are the script's own.
duk_ret_t DescribeError(duk_context* ctx, void* udata)
{
    auto& out = *static_cast<ErrorText*>(udata);
    Run& run = RunOf(ctx);
    const duk_idx_t err = duk_normalize_index(ctx, -1);
    if (out.timedOut)
    {
        // The time-out's own error: only its line, and no script code may
        // run for it (the time check would stop it at once).
        out.message = DukEngine::TIMEOUT_MESSAGE;
        if (duk_is_error(ctx, err))
        {
            duk_get_prop_string(ctx, err, "stack");
            if (duk_is_string(ctx, -1))
                out.line = LineInStack(TextAt(ctx, -1), run.fileName);
            duk_pop(ctx);
        }
    }
    else if (duk_is_error(ctx, err))
    {
        duk_get_prop_string(ctx, err, "stack");
        if (duk_is_string(ctx, -1))
            out.line = LineInStack(TextAt(ctx, -1), run.fileName);
        duk_pop(ctx);
        if (out.line == 0)
        {
            // A syntax error names the line it was found on.
            duk_get_prop_string(ctx, err, "lineNumber");
            if (duk_is_number(ctx, -1))
                out.line = duk_get_int(ctx, -1);
            duk_pop(ctx);
        }
        duk_dup(ctx, err);
        duk_to_string(ctx, -1);
        out.message = TextAt(ctx, -1);
        duk_pop(ctx);
        // The line goes in front, not after: a syntax error's message ends
        // with " (line N)" or " (line N, end of input)".
        const int at = out.message.lastIndexOf(" (line ");
        if (out.line > 0 && at > 0 && out.message.endsWithChar(')'))
            out.message = out.message.substring(0, at);
    }
    else
    {
        // A thrown value that is not an error object has no stack: no line.
        duk_dup(ctx, err);
        duk_to_string(ctx, -1);
        out.message = "Uncaught " + TextAt(ctx, -1);
        duk_pop(ctx);
    }
    return 0;
}

bool IsLimitMessage(const juce::String& message)
{
    static const char* const limits[] = { "callstack limit", "C stack depth limit", "C call stack depth limit",
                                          "compiler recursion limit", "valstack limit", "alloc failed",
                                          "encode recursion limit", "decode recursion limit",
                                          "function call bound chain limit", "prototype chain limit" };
    // An error while handling an error: the engine was at a limit already.
    if (message.startsWith("DoubleError"))
        return true;
    if (!message.startsWith("RangeError") && !message.startsWith("Error"))
        return false;
    for (auto* l : limits)
        if (message.contains(l))
            return true;
    return false;
}
} // namespace

// ===========================================================================
// The engine
// ===========================================================================
DukEngine::DukEngine() : run(std::make_unique<Run>())
{
    SetStackLimit();
    run->deadlineMs = NowMs() + 1000.0;
    run->ctx = duk_create_heap(Alloc, Realloc, Free, run.get(), nullptr);
    if (run->ctx == nullptr)
        return;
    try
    {
        if (duk_safe_call(run->ctx, SetUpDialect, nullptr, 0, 1) != DUK_EXEC_SUCCESS)
            juce::Logger::outputDebugString("Script engine set-up failed: " + TextAt(run->ctx, -1));
        duk_pop(run->ctx);
    }
    catch (const std::exception&)
    {
        // A fatal error: the heap cannot be used or destroyed safely.
        run->ctx = nullptr;
    }
}

DukEngine::~DukEngine()
{
    if (run->ctx != nullptr && !run->fatal)
        duk_destroy_heap(run->ctx);
    else if (run->fatal)
        run.release();    // the heap and its memory are left as they are: nothing may touch them again
}

void DukEngine::registerNativeObject(const char* name, juce::DynamicObject* object)
{
    const juce::DynamicObject::Ptr keep(object);
    if (run->ctx == nullptr || run->fatal)
        return;
    struct Work
    {
        Run* run;
        const char* name;
        juce::DynamicObject* object;
    } work { run.get(), name, object };
    const auto body = [](duk_context* ctx, void* udata) -> duk_ret_t {
        auto& w = *static_cast<Work*>(udata);
        duk_push_global_object(ctx);
        const duk_idx_t obj = duk_push_object(ctx);
        w.run->objects.push_back({ duk_get_heapptr(ctx, obj), juce::DynamicObject::Ptr(w.object) });
        for (const auto& p : w.object->getProperties())
        {
            if (p.value.isMethod())
            {
                w.run->natives.push_back(p.value.getNativeFunction());
                duk_push_c_function(ctx, CallNative, DUK_VARARGS);
                duk_set_magic(ctx, -1, (duk_int_t) w.run->natives.size() - 1);
            }
            else
                PushVar(ctx, p.value);
            duk_put_prop_string(ctx, obj, p.name.toString().toRawUTF8());
        }
        duk_put_prop_string(ctx, -2, w.name);
        duk_pop(ctx);
        return 0;
    };
    try
    {
        duk_safe_call(run->ctx, body, &work, 0, 1);
        duk_pop(run->ctx);
    }
    catch (const std::exception&)
    {
        run->ctx = nullptr;
    }
}

DukEngine::Outcome DukEngine::execute(const juce::String& code, const char* fileName, double seconds)
{
    Outcome outcome;
    if (run->ctx == nullptr || run->fatal)
    {
        outcome.failed = outcome.hitLimit = true;
        outcome.error = "The script engine could not be started";
        return outcome;
    }
    duk_context* ctx = run->ctx;
    run->fileName = fileName;
    run->timedOut = false;
    run->allocRefused = false;
    run->deadlineMs = NowMs() + seconds * 1000.0;
    try
    {
        duk_push_string(ctx, fileName);
        const std::string utf8(code.toRawUTF8(), code.getNumBytesAsUTF8());
        duk_int_t rc = DUK_EXEC_ERROR;
        // The source in the engine's form, so that characters beyond the BMP
        // in it are pairs like those the script makes.
        const auto compile = [](duk_context* c, void* udata) -> duk_ret_t {
            const auto& text = *static_cast<const std::string*>(udata);
            duk_push_string(c, duk_get_string(c, -1));      // file name
            duk_remove(c, -2);
            PushUtf8(c, text.data(), text.size());
            duk_swap_top(c, -2);
            duk_compile(c, 0);
            return 1;
        };
        rc = duk_safe_call(ctx, compile, const_cast<std::string*>(&utf8), 1, 1);
        if (rc == DUK_EXEC_SUCCESS)
            rc = duk_pcall(ctx, 0);
        if (rc != DUK_EXEC_SUCCESS)
        {
            outcome.failed = true;
            const bool timedOut = run->timedOut;
            ErrorText text;
            // Turning the thrown value into text may run the script's own
            // code: it gets what is left of the time, at least a little.
            if (!timedOut)
                run->deadlineMs = juce::jmax(run->deadlineMs, NowMs() + 100.0);
            text.timedOut = timedOut;
            const duk_int_t described = duk_safe_call(ctx, DescribeError, &text, 1, 1);
            if (described != DUK_EXEC_SUCCESS)
                text.message = run->timedOut ? juce::String(TIMEOUT_MESSAGE) + " (turning the thrown value into text)"
                                             : juce::String("Uncaught value that cannot be turned into text");
            outcome.hitLimit = run->timedOut || IsLimitMessage(text.message);
            outcome.error = text.line > 0 ? "Line " + juce::String(text.line) + ": " + text.message : text.message;
        }
        duk_pop(ctx);
    }
    catch (const std::exception& e)
    {
        // Only a fatal error of the engine gets here: leave the heap alone.
        run->fatal = true;
        outcome.failed = outcome.hitLimit = true;
        outcome.error = juce::String("Script engine fatal error: ") + e.what();
    }
    run->deadlineMs = NowMs() + 1000.0;
    run->timedOut = false;
    return outcome;
}
